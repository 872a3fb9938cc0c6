#include "engine/downloads/download_names_gtk.h"
#include "gtk/glib_owned_gtk.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

namespace tavrel {
namespace {

// Leaves room under the usual 255-byte limit of a file name for " (123)" and a ".part" suffix.
constexpr std::size_t kMaxNameBytes = 200;
constexpr std::size_t kMaxExtensionBytes = 20;

bool IsTrimmedAtEdge(char c) { return c == '.' || c == ' '; }

// Cuts a UTF-8 text to at most `max_bytes` without splitting a character.
std::string CutUtf8(const std::string& text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// Where the extension begins: the last dot that is not the first character, with ".tar." kept
// together so "a.tar.gz" numbers as "a (1).tar.gz".
std::size_t ExtensionStart(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name.size();
  if (dot >= 4 && name.compare(dot - 4, 4, ".tar") == 0 && dot - 4 > 0) return dot - 4;
  return dot;
}

std::string JoinPath(const std::string& directory, const std::string& name) {
  GCharOwned path(g_build_filename(directory.c_str(), name.c_str(), nullptr));
  return path.get();
}

bool Exists(const std::string& path) {
  GStatBuf st;
  return g_lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string DownloadDirectory() {
  const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (configured != nullptr && configured[0] != '\0') return configured;
  return JoinPath(g_get_home_dir(), "Downloads");
}

std::string CleanDownloadName(std::string_view suggested) {
  GCharOwned valid(g_utf8_make_valid(suggested.data(), static_cast<gssize>(suggested.size())));
  std::string text = valid.get();

  // Only the last path element counts, whichever separator the server used.
  const std::size_t slash = text.find_last_of("/\\");
  if (slash != std::string::npos) text.erase(0, slash + 1);

  std::string name;
  name.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) continue;
    name.push_back(c);
  }
  // C1 control characters (U+0080..U+009F) are two bytes in UTF-8: C2 80..C2 9F.
  for (std::size_t i = 0; i + 1 < name.size();) {
    if (static_cast<unsigned char>(name[i]) == 0xC2 && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(name[i + 1]) <= 0x9F) {
      name.erase(i, 2);
    } else {
      ++i;
    }
  }

  // A leading dot would hide the file; dots and spaces at either end confuse file managers.
  std::size_t first = 0;
  while (first < name.size() && IsTrimmedAtEdge(name[first])) ++first;
  std::size_t last = name.size();
  while (last > first && IsTrimmedAtEdge(name[last - 1])) --last;
  name = name.substr(first, last - first);

  if (name.size() > kMaxNameBytes) {
    const std::size_t ext_start = ExtensionStart(name);
    const std::string extension = name.substr(ext_start);
    if (extension.size() <= kMaxExtensionBytes) {
      name = CutUtf8(name.substr(0, ext_start), kMaxNameBytes - extension.size()) + extension;
    } else {
      name = CutUtf8(name, kMaxNameBytes);
    }
    while (!name.empty() && IsTrimmedAtEdge(name.back())) name.pop_back();
  }

  if (name.empty()) return "download";
  return name;
}

std::string NumberedName(const std::string& name, unsigned n) {
  if (n == 0) return name;
  const std::size_t ext_start = ExtensionStart(name);
  return name.substr(0, ext_start) + " (" + std::to_string(n) + ")" + name.substr(ext_start);
}

std::string FreeNameIn(const std::string& directory, const std::string& name) {
  for (unsigned n = 0; n <= kMaxNumberedNames; ++n) {
    std::string candidate = NumberedName(name, n);
    if (!Exists(JoinPath(directory, candidate))) return candidate;
  }
  return {};
}

std::string MoveIntoPlaceWithoutReplacing(const std::string& from, const std::string& directory,
                                          const std::string& name) {
  // A hard link fails with EEXIST instead of replacing, so the check and the move are one
  // step; on file systems without hard links, fall back to checking first.
  for (unsigned n = 0; n <= kMaxNumberedNames; ++n) {
    const std::string target = JoinPath(directory, NumberedName(name, n));
    if (link(from.c_str(), target.c_str()) == 0) {
      g_unlink(from.c_str());
      return target;
    }
    if (errno == EEXIST) continue;
    if (Exists(target)) continue;
    if (g_rename(from.c_str(), target.c_str()) == 0) return target;
    return {};
  }
  return {};
}

}  // namespace tavrel
