/*
 * Asks three command-line WAV readers for a file's frame count and compares their answers with the
 * expected one. Each view function builds a command for Run, which collects output, complaints and
 * exit status in a ReaderView. ReadersDisagree calls them in turn and adds a line of text for each
 * reader that objects.
 */
#include "tests/support/WavReaders.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "tests/support/Commands.h"

namespace qh::test {

namespace {

ReaderView Run(const std::string& command) {
    char errPath[] = "/tmp/qh-reader-XXXXXX";
    // mkstemp makes a unique file, so runs side by side do not mix their complaints. The
    // descriptor is closed because the command opens the file by name.
    const int fd = mkstemp(errPath);
    if (fd >= 0)
        close(fd);
    ReaderView v;
    v.frames = RunCommand(command + " 2>" + errPath, &v.status);
    std::ifstream err(errPath);
    v.warnings.assign(std::istreambuf_iterator<char>(err), {});
    std::remove(errPath);
    return v;
}

std::string Quoted(const std::string& path) {
    return "'" + path + "'";
}

}  // namespace

ReaderView SoxView(const std::string& path) {
    // The full decode is what complains about a data chunk that is shorter than declared.
    ReaderView decode = Run("sox -V2 " + Quoted(path) + " -n");
    ReaderView v = Run("sox --i -s " + Quoted(path));
    v.warnings = decode.warnings + v.warnings;
    // The header query can succeed where the decode failed, so a failed decode decides the status.
    if (decode.status != 0)
        v.status = decode.status;
    return v;
}

ReaderView FfprobeView(const std::string& path) {
    // For PCM in WAV the time base is one sample period, so duration_ts is the frame count.
    return Run("ffprobe -v warning -show_entries stream=duration_ts -of csv=p=0 " + Quoted(path));
}

ReaderView PythonWaveView(const std::string& path) {
    return Run(
        "python3 -W error -c \"import wave,sys; w=wave.open(sys.argv[1]); n=w.getnframes(); "
        "d=w.readframes(n); assert len(d) == 4 * n, 'short'; print(n)\" " +
        Quoted(path));
}

std::string ReadersDisagree(const std::string& path, std::uint64_t frames) {
    // The readers' output is compared untrimmed, so 1000 frames must read as "1000" and a newline.
    const std::string expected = std::to_string(frames) + "\n";
    std::string problems;
    const struct {
        const char* name;
        ReaderView (*view)(const std::string&);
    } readers[] = {{"sox", &SoxView}, {"ffprobe", &FfprobeView}, {"python wave", &PythonWaveView}};
    for (const auto& r : readers) {
        const ReaderView v = r.view(path);
        if (v.status != 0 || v.frames != expected || !v.warnings.empty())
            problems += std::string(r.name) + ": status " + std::to_string(v.status) + ", frames " +
                        v.frames + " (expected " + std::to_string(frames) +
                        "), said: " + v.warnings + "\n";
    }
    return problems;
}

}  // namespace qh::test
