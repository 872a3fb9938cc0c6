#pragma once

// Where a download lands and under which name. A server's suggested name is outside input: it
// must never pick the directory, hide the file, or replace a file the user already has.

#include <string>
#include <string_view>

namespace tavrel {

// The user's Downloads folder (the desktop's setting, else ~/Downloads). Not created here.
std::string DownloadDirectory();

// A file name made from a server's suggestion: its last path element only, without control
// characters, leading dots or spaces, trailing dots or spaces, valid UTF-8, at most about 200
// bytes with its extension kept; "download" when nothing is left.
std::string CleanDownloadName(std::string_view suggested);

// How many numbered names are tried at most: past that, a folder full of copies of one name
// ends the download instead of a search that grows with every copy.
inline constexpr unsigned kMaxNumberedNames = 1000;

// `name` if no file of that name is in `directory`, else "stem (1).ext", "stem (2).ext", ...
// the first that is free; "" when all up to kMaxNumberedNames are taken.
std::string FreeNameIn(const std::string& directory, const std::string& name);

// The same name with " (n)" put before its extension (n > 0); n == 0 gives the name itself.
std::string NumberedName(const std::string& name, unsigned n);

// Moves a finished file to `directory`/`name`, or to the next free numbered name if that one is
// taken meanwhile (up to kMaxNumberedNames), never replacing a file. Returns the path it got,
// or "" on failure.
std::string MoveIntoPlaceWithoutReplacing(const std::string& from, const std::string& directory,
                                          const std::string& name);

}  // namespace tavrel
