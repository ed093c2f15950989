/*
 * Decodes a FLAC file with libFLAC and judges it by what the callbacks gathered. They share one
 * Reading: the metadata callback copies the header's claims, the frame callback checks format and
 * order and passes samples to the sink, and the error callback notes where decoding first failed.
 * CheckFlac weighs these only after the decoder has finished, and the first failed test supplies
 * the reason. FlacToolsDisagree gets a second opinion from command-line decoders.
 */
#include "tests/support/FlacCheck.h"

#include <FLAC/stream_decoder.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tests/support/Commands.h"

namespace qh::test {

namespace {

// Handed to the callbacks as their data pointer. sink and facts belong to CheckFlac's caller;
// facts->frames is both the result and the sample number the next frame must carry.
struct Reading {
    const FlacSink* sink;
    FlacFacts* facts;
    bool mayBeCut;
    bool ended = false;  // a cut file's sound ended at a break: what follows is not counted
    std::vector<std::int16_t> pcm;
    // Why a callback gave up; empty means no fault. A sink that refuses without a text is still
    // caught by the decoder state test in CheckFlac.
    std::string fault;
    int errors = 0;
    FLAC__StreamDecoderErrorStatus firstError = FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC;
    std::uint64_t errorAt = 0;  // frames decoded when the first error came
};

FLAC__StreamDecoderWriteStatus OnFrame(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                       const FLAC__int32* const channels[], void* data) {
    auto* r = static_cast<Reading*>(data);
    const FLAC__FrameHeader& h = frame->header;
    // In a file cut by a crash, whatever follows a break (a frame cut short, a hole the disk never
    // wrote) is the unfinished tail: the sound ends at the break.
    if (r->mayBeCut && (r->ended || r->errors > 0 || h.number.sample_number != r->facts->frames)) {
        // Continues instead of aborting, because CheckFlac requires the decoder to reach the end
        // of the stream. With 8192 samples decoded and a next frame numbered 16384, the count
        // stays at 8192 and later frames are skipped too.
        r->ended = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    if (h.channels != 2 || h.bits_per_sample != 16) {
        r->fault = "a frame of " + std::to_string(h.channels) + " channels, " +
                   std::to_string(h.bits_per_sample) + " bits";
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    // Reached with a mismatch only for finished files, as the cut case returned above. After two
    // frames of 4096 samples the next must be numbered 8192.
    if (h.number.sample_number != r->facts->frames) {
        r->fault = "the frame at sample " + std::to_string(h.number.sample_number) + " follows " +
                   std::to_string(r->facts->frames) + " samples";
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    // The buffer is reused for each frame, so a sink must copy whatever it wants to keep.
    r->pcm.resize(2 * static_cast<std::size_t>(h.blocksize));
    for (unsigned i = 0; i < h.blocksize; ++i) {
        r->pcm[2 * i] = static_cast<std::int16_t>(channels[0][i]);
        r->pcm[2 * i + 1] = static_cast<std::int16_t>(channels[1][i]);
    }
    // An empty sink means that nobody wants the samples. The count grows only after the sink
    // accepts, so on a refusal it tells how many frames came before the rejected piece.
    if (*r->sink && !(*r->sink)(r->pcm.data(), h.blocksize, &r->fault))
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    r->facts->frames += h.blocksize;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void OnMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* data) {
    auto* r = static_cast<Reading*>(data);
    if (m->type != FLAC__METADATA_TYPE_STREAMINFO)
        return;
    const FLAC__StreamMetadata_StreamInfo& si = m->data.stream_info;
    r->facts->rate = si.sample_rate;
    r->facts->channels = si.channels;
    r->facts->bits = si.bits_per_sample;
    r->facts->declared = si.total_samples;
    r->facts->md5Set = false;
    for (unsigned char b : si.md5sum)
        r->facts->md5Set = r->facts->md5Set || b != 0;
}

void OnError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* data) {
    auto* r = static_cast<Reading*>(data);
    // The decoder looks for the next frame after an error and may report more; the first one marks
    // where the sound broke.
    if (r->errors++ == 0) {
        r->firstError = status;
        r->errorAt = r->facts->frames;
    }
}

}  // namespace

bool CheckFlac(const std::string& path, FlacEnd end, const FlacSink& sink, FlacFacts* facts,
               std::string* why) {
    *facts = FlacFacts{};
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fseek(f, 0, SEEK_END);
        facts->fileBytes = static_cast<std::uint64_t>(std::ftell(f));
        std::fclose(f);
    }
    // Filled by position, so the order of Reading's fields matters here.
    Reading r{&sink, facts, end == FlacEnd::MayBeCut, false, {}, {}};
    FLAC__StreamDecoder* d = FLAC__stream_decoder_new();
    if (d == nullptr) {
        *why = "no decoder";
        return false;
    }
    // Has to be set before the init call; the verdict comes from the finish call.
    FLAC__stream_decoder_set_md5_checking(d, true);
    if (FLAC__stream_decoder_init_file(d, path.c_str(), &OnFrame, &OnMetadata, &OnError, &r) !=
        FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        FLAC__stream_decoder_delete(d);
        *why = "cannot open " + path;
        return false;
    }
    const bool processed = FLAC__stream_decoder_process_until_end_of_stream(d) != 0;
    // Read before finish, which resets the decoder and its state. finish returns false when the
    // checksum does not match.
    const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(d);
    const bool md5Ok = FLAC__stream_decoder_finish(d) != 0;
    FLAC__stream_decoder_delete(d);

    // Comes first because a callback's own reason says more than the aborted state it leaves
    // behind.
    if (!r.fault.empty()) {
        *why = r.fault;
        return false;
    }
    // Also catches a stream without STREAMINFO, whose facts are still zero.
    if (facts->rate != 44100 || facts->channels != 2 || facts->bits != 16) {
        *why = "STREAMINFO says " + std::to_string(facts->rate) + " Hz, " +
               std::to_string(facts->channels) + " channels, " + std::to_string(facts->bits) +
               " bits";
        return false;
    }
    // A cut last frame shows as the stream's end inside a frame (the decoder stops there, or
    // loses its sync), with nothing decodable after it.
    facts->cutShort = r.errors > 0 || !processed || r.ended;
    if (r.errors > 0 && end == FlacEnd::Finished) {
        *why = std::string("decoder error ") + FLAC__StreamDecoderErrorStatusString[r.firstError] +
               " after " + std::to_string(r.errorAt) + " samples";
        return false;
    }
    // A cut file may fail in processing as long as the decoder got to the end of the stream.
    if (state != FLAC__STREAM_DECODER_END_OF_STREAM || (end == FlacEnd::Finished && !processed)) {
        *why = std::string("the decoder stopped in state ") + FLAC__StreamDecoderStateString[state];
        return false;
    }
    // Applies to cut files too: a header may claim fewer samples than decode, or 0 for unknown,
    // but not more.
    if (facts->declared > facts->frames) {
        *why = "STREAMINFO claims " + std::to_string(facts->declared) + " samples, " +
               std::to_string(facts->frames) + " decode";
        return false;
    }
    // A finished file needs an exact length and a matching checksum. A cut one is held to its
    // checksum only if the header has one and its length equals the decoded frames.
    if (end == FlacEnd::Finished) {
        if (facts->declared != facts->frames || !facts->md5Set) {
            *why = "STREAMINFO of a finished file: " + std::to_string(facts->declared) +
                   " samples declared of " + std::to_string(facts->frames) +
                   (facts->md5Set ? "" : ", no MD5");
            return false;
        }
        if (!md5Ok) {
            *why = "the MD5 in STREAMINFO does not match the decoded samples";
            return false;
        }
    } else if (facts->md5Set && facts->declared == facts->frames && !md5Ok) {
        *why = "the MD5 in STREAMINFO does not match the decoded samples";
        return false;
    }
    return true;
}

FlacSink Feeding(CCountingCheck& check) {
    // check is captured by reference and must outlive the sink.
    return [&check](const std::int16_t* pcm, std::size_t frames, std::string* why) {
        return check.Feed(pcm, frames, why);
    };
}

std::string FlacToolsDisagree(const std::string& path, std::uint64_t frames) {
    const std::string quoted = "'" + path + "'";
    // Each command ends in a byte count of raw 16-bit stereo. -F makes flac carry on past errors,
    // so a cut file is decoded as far as possible.
    const struct {
        const char* tool;
        std::string command;
    } tools[] = {
        {"flac -d -F", "flac -d -F -s -c --force-raw-format --endian=little --sign=signed " +
                           quoted + " 2>/dev/null | wc -c"},
        {"ffmpeg", "ffmpeg -nostdin -v quiet -i " + quoted + " -f s16le - | wc -c"},
    };
    for (const auto& t : tools) {
        // 4 bytes make a frame: 176400 bytes are 44100 frames. A tool that cannot run yields 0 and
        // so is reported unless frames is 0.
        const std::uint64_t got = std::strtoull(RunCommand(t.command).c_str(), nullptr, 10) / 4;
        if (got < frames)
            return std::string(t.tool) + " decodes " + std::to_string(got) + " frames of " +
                   std::to_string(frames);
    }
    return "";
}

}  // namespace qh::test
