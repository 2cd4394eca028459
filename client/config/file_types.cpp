#include "client/config/file_types.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "common/program.h"
#include "platform/atomic_file.h"
#include "platform/thread_annotations.h"

namespace zym {
namespace {

Mutex RunnerMutex;
DesktopToolRunner& Runner() REQUIRES(RunnerMutex) {
  static DesktopToolRunner runner;
  return runner;
}

// Our own files are small; anything far larger is not ours to merge.
constexpr std::uintmax_t kMaxOwnFile = 1 << 20;

// The file's text; empty when it does not exist. Throws when it exists but
// cannot be read.
std::string ReadOwnFile(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return {};
  if (!std::filesystem::is_regular_file(path, ec) || std::filesystem::file_size(path, ec) > kMaxOwnFile) {
    throw FileTypeError("not a file of ours: " + path);
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FileTypeError("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Writes only when the content changes; true when it wrote.
bool WriteIfChanged(const std::string& folder, const std::string& path, const std::string& text) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) throw FileTypeError("cannot create " + folder + ": " + ec.message());
  if (ReadOwnFile(path) == text) return false;
  if (!platform::WriteFileAtomic(path, text, 0644)) throw FileTypeError("cannot write " + path);
  return true;
}

std::string XmlEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// A magic string value: the database reads backslash escapes in it.
std::string MagicValue(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (u < 0x20 || u >= 0x7f) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return XmlEscape(out);
}

std::string XmlUnescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '&') {
      static constexpr std::pair<std::string_view, char> kEntities[] = {
          {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}};
      bool done = false;
      for (const auto& [name, c] : kEntities) {
        if (s.substr(i, name.size()) == name) {
          out += c;
          i += name.size() - 1;
          done = true;
          break;
        }
      }
      if (done) continue;
    }
    out += s[i];
  }
  return out;
}

// The extensions of the globs in a package this code wrote ("*.dat" -> ".dat").
std::vector<std::string> PackageExtensions(std::string_view xml) {
  std::vector<std::string> out;
  constexpr std::string_view kGlob = "<glob pattern=\"*";
  std::size_t pos = 0;
  while ((pos = xml.find(kGlob, pos)) != std::string_view::npos) {
    pos += kGlob.size();
    const std::size_t end = xml.find('"', pos);
    if (end == std::string_view::npos) break;
    out.push_back(XmlUnescape(xml.substr(pos, end - pos)));
    pos = end;
  }
  return out;
}

std::string PackageText(const std::string& mimeType, std::string_view description,
                        const std::vector<std::string>& extensions, const std::vector<LeadingBytes>& magic) {
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
  x += MimeTypeBlock(mimeType, description, magic.empty() ? extensions : std::vector<std::string>{}, magic);
  x += "</mime-info>\n";
  return x;
}

}  // namespace

std::size_t LeadingBytesExtent(const std::vector<LeadingBytes>& rules) {
  std::size_t extent = 0;
  for (const LeadingBytes& r : rules) {
    extent = std::max(extent, r.bytes.size());
    for (const LeadingBytes::Also& a : r.alsoWithin) extent = std::max<std::size_t>(extent, a.to + a.bytes.size());
  }
  return extent;
}

bool MeetsLeadingBytes(std::string_view head, const std::vector<LeadingBytes>& rules) {
  for (const LeadingBytes& r : rules) {
    if (head.size() < r.bytes.size() || head.compare(0, r.bytes.size(), r.bytes) != 0) continue;
    if (r.alsoWithin.empty()) return true;
    for (const LeadingBytes::Also& a : r.alsoWithin) {
      if (a.bytes.empty() || a.from >= head.size()) continue;
      // A start anywhere from `from` to `to`, as the desktop's database reads a range.
      const std::size_t at = head.find(a.bytes, a.from);
      if (at != std::string_view::npos && at <= a.to) return true;
    }
  }
  return false;
}

std::string MimeTypeBlock(std::string_view mimeType, std::string_view description,
                          const std::vector<std::string>& extensions, const std::vector<LeadingBytes>& magic) {
  std::string x = "  <mime-type type=\"" + XmlEscape(mimeType) + "\">\n"
                  "    <comment>" + XmlEscape(description) + "</comment>\n";
  if (!magic.empty()) {
    // Above text/plain and the generic binary types, so a file with the tag
    // is ours whatever its name.
    x += "    <magic priority=\"80\">\n";
    for (const LeadingBytes& m : magic) {
      x += "      <match type=\"string\" offset=\"0\" value=\"" + MagicValue(m.bytes) + "\"";
      if (m.alsoWithin.empty()) {
        x += "/>\n";
        continue;
      }
      // Nested matches must hold as well; any one of them will do.
      x += ">\n";
      for (const LeadingBytes::Also& a : m.alsoWithin) {
        const std::string offset = std::to_string(a.from) + ":" + std::to_string(a.to);
        // One byte is written as a number: a zero byte has no place in a string value.
        if (a.bytes.size() == 1) {
          x += "        <match type=\"byte\" offset=\"" + offset + "\" value=\"" +
               std::to_string(static_cast<unsigned char>(a.bytes[0])) + "\"/>\n";
        } else {
          x += "        <match type=\"string\" offset=\"" + offset + "\" value=\"" + MagicValue(a.bytes) + "\"/>\n";
        }
      }
      x += "      </match>\n";
    }
    x += "    </magic>\n";
  }
  for (const std::string& ext : extensions) {
    x += "    <glob pattern=\"*" + XmlEscape(ext) + "\"";
    // So common an extension must not outrank the more specific types of
    // other programs that use it.
    if (ext == ".dat") x += " weight=\"40\"";
    x += "/>\n";
  }
  x += "  </mime-type>\n";
  return x;
}

namespace {

// The value of `key` in a desktop entry, empty when absent.
std::string EntryValue(std::string_view text, std::string_view key) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '=') {
      return std::string(line.substr(key.size() + 1));
    }
    pos = end + 1;
  }
  return {};
}

std::vector<std::string> SplitList(std::string_view s) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t end = s.find(';', pos);
    if (end == std::string_view::npos) end = s.size();
    if (end > pos) out.emplace_back(s.substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

void AddOnce(std::vector<std::string>& list, const std::string& item) {
  if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

std::string BaseName(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// A desktop-file id: letters, digits, '-', '_' and '.' only.
std::string DesktopId(std::string_view programPath) {
  std::string id = Lower(BaseName(programPath));
  for (char& c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    if (!ok) c = '_';
  }
  if (id.empty() || id.front() == '.') id = "zym" + id;
  return id;
}

// "<path>,<n>" names the icon file "<program name in lower case>-n.png" beside
// the program; any other text names an icon file itself. Empty when there is
// no such file.
std::string IconFile(std::string_view icon) {
  if (icon.empty()) return {};
  std::string file(icon);
  const std::size_t comma = icon.find_last_of(',');
  const std::size_t slash = icon.find_last_of('/');
  if (comma != std::string_view::npos && (slash == std::string_view::npos || comma > slash)) {
    const std::string_view n = icon.substr(comma + 1);
    if (n.empty() || !std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; })) return {};
    const std::string_view program = icon.substr(0, comma);
    const std::string folder = slash == std::string_view::npos ? "." : std::string(icon.substr(0, slash));
    std::string stem = Lower(BaseName(program));
    const std::size_t dot = stem.find_last_of('.');
    if (dot != std::string::npos && dot > 0) stem.erase(dot);
    file = folder + "/" + stem + "-" + std::string(n) + ".png";
  }
  std::error_code ec;
  if (std::filesystem::is_regular_file(file, ec)) return file;
  // An installed program keeps its icons with its other installed files.
  if (ShippedDir.empty()) return {};
  const std::string shipped = ShippedDir + "/" + BaseName(file);
  return std::filesystem::is_regular_file(shipped, ec) ? shipped : std::string();
}

void RunTool(const std::string& program, const std::vector<std::string>& args) {
  DesktopToolRunner runner;
  {
    MutexLock lock(RunnerMutex);
    runner = Runner();
  }
  if (runner) runner(program, args);
}

}  // namespace

void SetDesktopToolRunner(DesktopToolRunner runner) {
  MutexLock lock(RunnerMutex);
  Runner() = std::move(runner);
}

std::string XdgDataHome() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && data[0] == '/') return data;
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.local/share";
  return {};
}

std::string MimeTypeForProgId(std::string_view progId) {
  std::string sub = Lower(std::string(progId));
  for (char& c : sub) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '_' ||
                    c == '-';
    if (!ok) c = '-';
  }
  return "application/x-" + sub;
}

std::string DesktopExecArgument(std::string_view programPath) {
  std::string quoted = "\"";
  for (char c : programPath) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      throw FileTypeError("program path holds a control character");
    }
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // The entry's string rules are applied before the quoting rules: every
  // backslash of the quoted argument is written twice.
  std::string out;
  for (char c : quoted) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

namespace {

struct Written {
  bool mime = false;
  bool entry = false;
};

// Writes one type's package and adds it to the program's desktop entry; the
// caller refreshes the desktop databases.
Written WriteFileType(std::string_view extensionIn, std::string_view progIdIn, std::string_view description,
                      std::string_view programPath, std::string_view icon, const std::vector<LeadingBytes>& magic) {
  std::string extension;
  for (char c : extensionIn) {
    if (c != '.') extension += c;
  }
  if (extension.empty() || programPath.empty()) return {};
  std::string progId(progIdIn);
  if (progId.empty()) progId = extension + "_auto_file";
  extension.insert(extension.begin(), '.');

  const std::string dataHome = XdgDataHome();
  if (dataHome.empty()) throw FileTypeError("no data folder of the user");
  const std::string mimeType = MimeTypeForProgId(progId);

  // One MIME type per ProgID, holding a glob for each extension registered
  // with it.
  const std::string packages = dataHome + "/mime/packages";
  const std::string packagePath = packages + "/" + mimeType.substr(mimeType.find('/') + 1) + ".xml";
  std::vector<std::string> extensions = PackageExtensions(ReadOwnFile(packagePath));
  AddOnce(extensions, extension);
  const bool mimeChanged = WriteIfChanged(packages, packagePath, PackageText(mimeType, description, extensions, magic));

  // One desktop entry for the program, listing every type it opens. Its icon
  // is the first one found; later types do not change it.
  const std::string applications = dataHome + "/applications";
  const std::string entryPath = applications + "/" + DesktopId(programPath) + ".desktop";
  const std::string oldEntry = ReadOwnFile(entryPath);
  std::vector<std::string> mimeTypes = SplitList(EntryValue(oldEntry, "MimeType"));
  AddOnce(mimeTypes, mimeType);
  std::string iconLine = EntryValue(oldEntry, "Icon");
  if (iconLine.empty()) {
    // A string value of the entry: backslashes doubled, no line breaks.
    for (char c : IconFile(icon)) {
      if (static_cast<unsigned char>(c) < 0x20) {
        iconLine.clear();
        break;
      }
      if (c == '\\') iconLine += '\\';
      iconLine += c;
    }
  }
  std::string name = BaseName(programPath);
  for (char& c : name) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  std::string entry = "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" +
                      DesktopExecArgument(programPath) + " %f\nMimeType=";
  for (const std::string& m : mimeTypes) entry += m + ";";
  entry += "\n";
  if (!iconLine.empty()) entry += "Icon=" + iconLine + "\n";
  entry += "NoDisplay=true\nTerminal=false\n";
  const bool entryChanged = WriteIfChanged(applications, entryPath, entry);
  return {mimeChanged, entryChanged};
}

// The desktop's notice that file associations changed.
void RefreshDatabases(const std::string& dataHome, Written changed) {
  if (changed.mime) RunTool("update-mime-database", {dataHome + "/mime"});
  if (changed.entry) RunTool("update-desktop-database", {dataHome + "/applications"});
}

// Where a start remembers that it registered the types, and for which program.
std::string MarkerPath(const std::string& dataHome) { return dataHome + "/zym-client/registered-file-types"; }

std::string PackagePathOf(const std::string& dataHome, const std::string& mimeType) {
  return dataHome + "/mime/packages/" + mimeType.substr(mimeType.find('/') + 1) + ".xml";
}

bool SystemWideTypesInstalled() {
  std::string dirs;
  if (const char* d = std::getenv("XDG_DATA_DIRS"); d && d[0] != '\0') {
    dirs = d;
  } else {
    dirs = "/usr/local/share:/usr/share";
  }
  std::size_t pos = 0;
  while (pos <= dirs.size()) {
    std::size_t end = dirs.find(':', pos);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(pos, end - pos);
    std::error_code ec;
    if (!dir.empty() && dir.front() == '/' &&
        std::filesystem::is_regular_file(dir + "/mime/packages/" + std::string(kSystemMimePackage), ec)) {
      return true;
    }
    pos = end + 1;
  }
  return false;
}

// Removes `path` when it exists and holds `mark`: a file another program
// put at the same name is left alone.
bool RemoveIfOurs(const std::string& path, std::string_view mark) {
  std::string text;
  try {
    text = ReadOwnFile(path);
  } catch (const FileTypeError&) {
    return false;
  }
  if (text.empty() || text.find(mark) == std::string::npos) return false;
  std::error_code ec;
  return std::filesystem::remove(path, ec);
}

}  // namespace

void RegisterFileType(std::string_view extension, std::string_view progId, std::string_view description,
                      std::string_view programPath, std::string_view icon, const std::vector<LeadingBytes>& magic) {
  const Written changed = WriteFileType(extension, progId, description, programPath, icon, magic);
  if (changed.mime || changed.entry) RefreshDatabases(XdgDataHome(), changed);
}

FileTypeAction RegisterFileTypesOnce(const std::vector<FileTypeSpec>& types, std::string_view programPath) {
  if (programPath.empty()) return FileTypeAction::None;
  const std::string dataHome = XdgDataHome();
  if (dataHome.empty()) return FileTypeAction::None;
  const std::string marker = MarkerPath(dataHome);
  std::string registeredFor;
  try {
    registeredFor = ReadOwnFile(marker);
  } catch (const FileTypeError&) {
  }
  if (!registeredFor.empty() && registeredFor.back() == '\n') registeredFor.pop_back();

  if (SystemWideTypesInstalled()) {
    // The files this client wrote for its user (or an earlier client wrote
    // at every start) would outrank the system-wide ones and outlive the
    // package.
    std::vector<std::string> programs{std::string(programPath)};
    if (!registeredFor.empty() && registeredFor != programPath) programs.push_back(registeredFor);
    Written removed;
    std::vector<std::string> mimeTypes;
    for (const FileTypeSpec& t : types) AddOnce(mimeTypes, MimeTypeForProgId(t.progId));
    for (const std::string& type : mimeTypes) {
      if (RemoveIfOurs(PackagePathOf(dataHome, type), "<mime-type type=\"" + XmlEscape(type) + "\">")) {
        removed.mime = true;
      }
    }
    for (const std::string& program : programs) {
      std::string exec;
      try {
        exec = "\nExec=" + DesktopExecArgument(program) + " %f\n";
      } catch (const FileTypeError&) {
        continue;
      }
      if (RemoveIfOurs(dataHome + "/applications/" + DesktopId(program) + ".desktop", exec)) removed.entry = true;
    }
    std::error_code ec;
    const bool hadMarker = std::filesystem::remove(marker, ec);
    if (!removed.mime && !removed.entry && !hadMarker) return FileTypeAction::None;
    RefreshDatabases(dataHome, removed);
    return FileTypeAction::Removed;
  }

  if (registeredFor == programPath) return FileTypeAction::None;
  Written changed;
  for (const FileTypeSpec& t : types) {
    const Written w = WriteFileType(t.extension, t.progId, t.description, programPath, t.icon, t.magic);
    changed.mime |= w.mime;
    changed.entry |= w.entry;
  }
  // Remembered before the databases are refreshed: a start that finds the
  // marker does nothing, even while the first refresh still runs.
  const std::string folder = marker.substr(0, marker.find_last_of('/'));
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec || !platform::WriteFileAtomic(marker, std::string(programPath) + "\n", 0644)) {
    throw FileTypeError("cannot write " + marker);
  }
  RefreshDatabases(dataHome, changed);
  return FileTypeAction::Registered;
}

}  // namespace zym
