// Registration of the client's file types with the desktop: a shared-mime-info
// package and a desktop entry in the user's data folder, so that opening a
// data file, an analysis template or a digital-meter layout starts the client
// with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zym {

// A registration that could not be written.
class FileTypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Runs a desktop database tool with an argument list (never a shell string)
// when that tool is installed. The window layer installs one; without it the
// databases are left for the desktop to refresh on its own.
using DesktopToolRunner = std::function<void(const std::string& program, const std::vector<std::string>& args)>;
void SetDesktopToolRunner(DesktopToolRunner runner);

// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share; empty
// when neither is known.
std::string XdgDataHome();

// The MIME type that stands for a ProgID: "application/x-" and the ProgID in
// lower case, with characters a MIME type cannot hold turned into '-'.
std::string MimeTypeForProgId(std::string_view progId);

// The program path as one quoted argument of a desktop entry's Exec key,
// escaped for the entry's string rules as well. Throws FileTypeError for a
// path holding a line break or another control character.
std::string DesktopExecArgument(std::string_view programPath);

// Leading bytes that tell a file's type: `bytes` at offset 0 and, when
// `alsoWithin` lists any, one of those found as well, starting anywhere from
// offset `from` to offset `to`. A tag short and plain enough to begin a text
// file needs such further evidence.
struct LeadingBytes {
  struct Also {
    std::string bytes;
    uint32_t from = 0;
    uint32_t to = 0;
  };
  std::string bytes;
  std::vector<Also> alsoWithin;
};
// How many leading bytes of a file the rules look at.
std::size_t LeadingBytesExtent(const std::vector<LeadingBytes>& rules);
// Whether a file beginning with `head` (at least LeadingBytesExtent bytes of
// it, or the whole file) meets one of the rules.
bool MeetsLeadingBytes(std::string_view head, const std::vector<LeadingBytes>& rules);

// Registers one type: every "." is removed from the extension, then nothing
// happens for an empty extension or program path; an empty ProgID becomes the
// extension and "_auto_file". `icon` is the program path followed by ",n":
// the icon file "<program name in lower case>-n.png" beside the program, else
// of that name in ShippedDir; the desktop entry names it only when it exists. Files whose content would not
// change are not rewritten, and the desktop databases are refreshed only
// after a change. Throws FileTypeError when a file cannot be written; what
// was written until then stays.
// With `magic`, the type is told apart by a file's leading bytes (any one of
// the rules) and its package holds no glob: a name alone claims no file.
void RegisterFileType(std::string_view extension, std::string_view progId, std::string_view description,
                      std::string_view programPath, std::string_view icon,
                      const std::vector<LeadingBytes>& magic = {});

// The name of the package that installs the types for every user, in a
// "mime/packages" folder of $XDG_DATA_DIRS.
inline constexpr std::string_view kSystemMimePackage = "zym.xml";

// One <mime-type> element of a package: the comment, a magic of the given
// leading bytes when there are any, and a glob per extension.
std::string MimeTypeBlock(std::string_view mimeType, std::string_view description,
                          const std::vector<std::string>& extensions, const std::vector<LeadingBytes>& magic);

struct FileTypeSpec {
  std::string extension;
  std::string progId;
  std::string description;
  std::string icon;
  std::vector<LeadingBytes> magic;
};

enum class FileTypeAction { None, Registered, Removed };

// The start's registration for its user. When the types are installed for
// every user, it writes nothing and removes the package files and desktop
// entry an earlier start wrote for the user (only files that hold our type or
// this program's Exec line). Otherwise it registers every type once for this
// program and refreshes each desktop database at most once; a later start of
// the same program does nothing. Throws FileTypeError when a file cannot be
// written.
FileTypeAction RegisterFileTypesOnce(const std::vector<FileTypeSpec>& types, std::string_view programPath);

}  // namespace zym
