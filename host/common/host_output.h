#pragma once
// Files the host and velmo-fit write for the user (netlists, marks): each
// appears whole under its name or not at all, and never through a link that
// stands at its name.
#include <string>

#include "common/host_api.h"

namespace host::output {

// Writes `text` as the file `path`: to a new file beside it, created afresh
// (O_EXCL, so never through a link, dangling or not), renamed over `path`
// once every byte is written and the file closed without error. A reader
// never finds a partial file under the name (a full disk, a file size
// limit), and whatever stood at `path` (a link to a user's file among them)
// is replaced, not written through. False when the file is not in place:
// the new file is removed and `path` is untouched.
HOST_API bool write_whole(const std::string& path, const std::string& text);

}  // namespace host::output
