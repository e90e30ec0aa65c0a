#pragma once
// How the viewer reads the files it shows. A document (a page, a frame's source, a linked style
// sheet) is read only when it is a regular file inside the folders the program names, whatever
// "..", absolute path, backslash or file: URL leads to it; a folder, FIFO or device is never read
// and nothing waits on a FIFO; a web address is no document of the viewer's. Pictures are read
// under the same rules except the folders. A document that cannot be shown is replaced by an
// error page that names it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class TDocumentFault { None, Missing, NotRegular, Outside, WebAddress, TooBig, Unreadable, Damaged };

// The largest document or style sheet the viewer reads.
constexpr std::size_t MaxDocumentBytes = 16u << 20;
// The largest picture file the viewer reads: twice the largest picture its decoders accept (a BMP
// of 32 million pixels at 32 bits is 128 MB), so no real picture meets it; it only keeps a file
// that is no picture at all from being read into memory whole.
constexpr std::size_t MaxPictureBytes = 256u << 20;

// The folders documents may come from, with everything below them; empty: any folder.
void SetDocumentFolders(const std::vector<std::string>& Folders);
const std::vector<std::string>& DocumentFolders();

// A URL with a scheme of two or more letters other than file: (http:, https:, ftp:, mailto:...);
// a single letter before the colon is a drive.
bool IsWebAddress(const std::string& Url);

// Why the document at Path cannot be shown (None when it can): a web address, a place outside
// the document folders (told before whether anything is there), a missing file, no regular file.
TDocumentFault DocumentPathFault(const std::string& Path);
// Reads the document at Path when DocumentPathFault allows it and it is at most MaxDocumentBytes.
TDocumentFault ReadDocumentFile(const std::string& Path, std::string& Text);
// Reads a picture: a regular file of at most MaxPictureBytes, wherever it is; false otherwise.
bool ReadPictureFile(const std::string& Path, std::string& Bytes);
// Reads the first Count bytes (fewer when the file is shorter) of a regular file; false for
// anything else.
bool ReadPictureHead(const std::string& Path, std::size_t Count, std::string& Bytes);
// How many bytes of picture files have been read since the program started.
std::uint64_t PictureBytesRead();

// The page shown in place of a document that cannot be shown: Name as the program gave it, Back
// the document shown before it (the page offers the way back), empty when there is none.
using TDocumentErrorPage =
    std::function<std::string(const std::string& Name, TDocumentFault Fault, const std::string& Back)>;
// The program's own page (its language); an empty one restores the plain English page.
void SetDocumentErrorPage(TDocumentErrorPage Page);
std::string DocumentErrorPage(const std::string& Name, TDocumentFault Fault, const std::string& Back);
