// The default path of a recording, from the user's folders as each system names them.
#include "settings/UserFolders.h"

namespace qh {

namespace {

constexpr char kRecordingName[] = "Song001.wav";
constexpr std::size_t kMaxPath = 1023;  // the recorder's path array holds 1024 bytes

}  // namespace

std::string DefaultRecordingPath(const CPathEnvironment& env) {
    for (const std::string& folder : {MusicFolder(env), env.m_strHome}) {
        if (folder.empty())
            continue;
        std::string path = InFolder(folder, kRecordingName);
        if (path.size() <= kMaxPath)
            return path;
    }
    return kRecordingName;
}

std::string DefaultRecordingPath() {
    return DefaultRecordingPath(CurrentPathEnvironment());
}

}  // namespace qh
