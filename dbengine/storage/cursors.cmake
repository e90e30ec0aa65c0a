# Middle of the storage engine: sessions and directories, open tables with their lock protocol and
# transactions, field definitions and values, and cursors.
list(APPEND VXDB_STORAGE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/data_session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/private_folder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/data_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/journal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table_scan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table_salvage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table_use.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table_swap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/data_fields.cpp
)
# The cursor, over the table file set.
list(APPEND VXDB_STORAGE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/data_cursor_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/data_cursor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/data_cursor_nav.cpp
  ${CMAKE_CURRENT_LIST_DIR}/data_cursor_blobs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/data_cursor_filters.cpp
  ${CMAKE_CURRENT_LIST_DIR}/data_cursor_sort.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cursor_filters.cpp
)
vx_add_gtest(dbengine_storage_data_cursor_tests LABEL dbengine-storage
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/data_cursor_open_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/data_cursor_records_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/data_cursor_fields_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/data_cursor_scale_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/data_cursor_range_scan_test.cpp
  LIBS vxdbstorage)

vx_add_gtest(dbengine_storage_cursor_tests LABEL dbengine-storage
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/cursor_test_files.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/cursor_session_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/data_table_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/cursor_fields_test.cpp
  LIBS vxdbstorage)

vx_add_gtest(dbengine_storage_cursor_filter_tests LABEL dbengine-storage
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/data_cursor_filter_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/data_cursor_filter_sort_test.cpp
  LIBS vxdbstorage)

# Restructuring a table.
list(APPEND VXDB_STORAGE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/data_cursor_restructure.cpp)
vx_add_gtest(dbengine_storage_restructure_tests LABEL dbengine-storage
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/data_cursor_restructure_test.cpp
  LIBS vxdbstorage)
# Restructures killed at every write and sync, and an open while one puts its files in place; the
# owner, group and mode of the files a restructure replaces.
vx_add_gtest(dbengine_storage_restructure_kill_tests LABEL dbengine-storage
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/restructure_kill_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/restructure_owner_test.cpp
  LIBS vxdbstorage)
# A table made anew over an existing one: a refused new definition, a replace killed or failing at
# every write and sync.
vx_add_gtest(dbengine_storage_replace_tests LABEL dbengine-storage
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/table_replace_test.cpp
  LIBS vxdbstorage)

# Commits interrupted at every write and sync, power cuts and a full disk; the system's reason in
# the message of a write the system refused; changes that fail where undoing them cannot read;
# the files made in a group's shared folder; tables opened while another process saves.
vx_add_gtest(dbengine_storage_commit_crash_tests LABEL dbengine-storage
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/commit_crash_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/open_while_saving_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/shared_folder_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/failed_undo_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/system_reason_test.cpp
  LIBS vxdbstorage)

# Savers killed at random moments, alone and in pairs (a bounded count; VX_CRASH_TRIALS for more).
vx_add_gtest(dbengine_storage_kill_loop_tests LABEL dbengine-crash
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/commit_kill_loop_test.cpp
  LIBS vxdbstorage)

# Damage found on reading and by the table checks, and the values a record's fields allow.
vx_add_gtest(dbengine_storage_damage_tests LABEL dbengine-storage
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/damage_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/table_scan_test.cpp
  LIBS vxdbstorage)

# The directory journal as a log kept across commits: power cuts after its sync, a writer killed
# while others work, checkpoints interrupted at every step, torn frames, its bound under 8 processes.
vx_add_gtest(dbengine_storage_journal_log_tests LABEL dbengine-storage
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/journal_log_test.cpp
  LIBS vxdbstorage)

# A log cut short, damaged or another folder's: set aside, and no commit written back over newer
# tables.
vx_add_gtest(dbengine_storage_journal_damage_tests LABEL dbengine-storage
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/journal_damage_test.cpp
  LIBS vxdbstorage)

# Folders written by the engine before the version-2 log (old_files/, made by that engine): their
# log's and old journal's commits reach the tables, and the next commit writes today's log.
vx_add_gtest(dbengine_storage_old_files_tests LABEL dbengine-storage
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/old_files_test.cpp
  LIBS vxdbstorage)
if(TARGET dbengine_storage_old_files_tests)
  target_compile_definitions(dbengine_storage_old_files_tests
    PRIVATE VX_OLD_FILES_DIR="${CMAKE_CURRENT_LIST_DIR}/tests/old_files/")
endif()
