# words.txt: the committed word list (UTF-8, made by "vx-wordlist make", see README.md here) as
# the program reads it, in CP1250 with CR LF. Defines the target vx_words and the variable
# VX_WORDS_TXT (the built file), which the archive rules pack as words.txt.
include_guard(GLOBAL)

if(NOT TARGET vx-wordlist)
  if(NOT TARGET vxcore)
    message(FATAL_ERROR "the word list needs the folders platform/core and tools in the build")
  endif()
  add_subdirectory(${CMAKE_SOURCE_DIR}/tools/wordlist ${CMAKE_BINARY_DIR}/tools/wordlist)
endif()

set(VX_WORDS_DIR ${CMAKE_CURRENT_LIST_DIR})
set(VX_WORDS_TXT ${CMAKE_BINARY_DIR}/content/words/words.txt)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/content/words)

add_custom_command(
  OUTPUT ${VX_WORDS_TXT}
  COMMAND vx-wordlist convert --list ${VX_WORDS_DIR}/words.txt --out ${VX_WORDS_TXT}
  DEPENDS vx-wordlist ${VX_WORDS_DIR}/words.txt
  COMMENT "Converting the word list to words.txt"
  VERBATIM)
add_custom_target(vx_words ALL DEPENDS ${VX_WORDS_TXT})
