// A bench-only stand-in that turns the syncs into calls that return at once, preloaded into a
// recording to measure what the syncs cost against the same program without them.
extern "C" {
int fdatasync(int) {
    return 0;
}
int fsync(int) {
    return 0;
}
}
