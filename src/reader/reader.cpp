// kettlereel-reader: reads the header of many media files in one process.
//
// Paths come on standard input, each ended by a NUL byte; for each, in order, one line of JSON
// goes to standard output, shaped as ffprobe's report (-show_format -show_streams) with the
// fields the program reads, so one parser reads both. A file that can't be read gives
// {"error": "…"}, or {"not_a_file": "a pipe"} for what is not a regular file.
//
// It runs as a child of the window: a demuxer that crashes on a hostile file takes this
// process down, not the program, which then starts another for the files left.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
}

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>

using nlohmann::json;

namespace {

// ffprobe writes times with six decimals; the same text gives the same number.
std::string seconds(int64_t value, AVRational timeBase)
{
    char text[64];
    std::snprintf(text, sizeof text, "%f", double(value) * av_q2d(timeBase));
    return text;
}

std::string rate(AVRational value)
{
    return std::to_string(value.num) + '/' + std::to_string(value.den);
}

// The "creation_time" tag, whatever the case of its name, as the only tag the program reads.
void addCreationTag(json &holder, const AVDictionary *metadata)
{
    if (const AVDictionaryEntry *entry = av_dict_get(metadata, "creation_time", nullptr, 0))
        holder["tags"]["creation_time"] = entry->value;
}

const char *fieldOrder(AVFieldOrder order)
{
    switch (order) {
    case AV_FIELD_PROGRESSIVE:
        return "progressive";
    case AV_FIELD_TT:
        return "tt";
    case AV_FIELD_BB:
        return "bb";
    case AV_FIELD_TB:
        return "tb";
    case AV_FIELD_BT:
        return "bt";
    default:
        return "unknown";
    }
}

const int32_t *displayMatrix(const AVStream *stream)
{
#if LIBAVFORMAT_VERSION_MAJOR >= 61
    const AVPacketSideData *side = av_packet_side_data_get(stream->codecpar->coded_side_data,
                                                           stream->codecpar->nb_coded_side_data,
                                                           AV_PKT_DATA_DISPLAYMATRIX);
    return side && side->size >= 9 * 4 ? reinterpret_cast<const int32_t *>(side->data) : nullptr;
#else
    size_t size = 0;
    const uint8_t *data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    return data && size >= 9 * 4 ? reinterpret_cast<const int32_t *>(data) : nullptr;
#endif
}

// FNV-1a over the bytes, in hex: equal setups give equal texts.
std::string extradataHash(const uint8_t *data, int size)
{
    uint64_t hash = 14695981039346656037ull;
    for (int i = 0; i < size; ++i) {
        hash ^= data[i];
        hash *= 1099511628211ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

json streamReport(const AVStream *stream)
{
    const AVCodecParameters *par = stream->codecpar;
    json report;
    report["index"] = stream->index;
    if (const char *type = av_get_media_type_string(par->codec_type))
        report["codec_type"] = type;
    if (const AVCodecDescriptor *codec = avcodec_descriptor_get(par->codec_id))
        report["codec_name"] = codec->name;
    report["disposition"]["attached_pic"] = (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) ? 1
                                                                                                : 0;
    if (stream->duration != AV_NOPTS_VALUE)
        report["duration"] = seconds(stream->duration, stream->time_base);
    report["time_base"] = rate(stream->time_base);
    // Matroska tells a stream's length only in a tag, as ffprobe shows it.
    if (const AVDictionaryEntry *entry = av_dict_get(stream->metadata, "DURATION", nullptr, 0))
        report["tags"]["DURATION"] = entry->value;
    addCreationTag(report, stream->metadata);
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
        report["width"] = par->width;
        report["height"] = par->height;
        report["r_frame_rate"] = rate(stream->r_frame_rate);
        report["avg_frame_rate"] = rate(stream->avg_frame_rate);
        if (const char *profile = avcodec_profile_name(par->codec_id, par->profile))
            report["profile"] = profile;
        // Clips whose decoder setup (H.264's parameter sets) is the same can be joined
        // without repeating it in every key frame.
        if (par->extradata_size > 0)
            report["extradata_hash"] = extradataHash(par->extradata, par->extradata_size);
        if (const char *format = av_get_pix_fmt_name(AVPixelFormat(par->format)))
            report["pix_fmt"] = format;
        // Unknown field orders and transfers are left out, as ffprobe leaves them.
        if (par->field_order != AV_FIELD_UNKNOWN)
            report["field_order"] = fieldOrder(par->field_order);
        const char *transfer = av_color_transfer_name(par->color_trc);
        if (transfer && par->color_trc != AVCOL_TRC_UNSPECIFIED)
            report["color_transfer"] = transfer;
        if (const int32_t *matrix = displayMatrix(stream)) {
            // As ffprobe writes it: whole degrees, the fraction cut off.
            const double degrees = av_display_rotation_get(matrix);
            if (std::isfinite(degrees))
                report["side_data_list"] = json::array({{{"rotation", int(degrees)}}});
        }
        // A cover picture's bytes are its one packet, held with the header.
        if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC)
            report["attached_pic_bytes"] = stream->attached_pic.size;
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
        report["sample_rate"] = std::to_string(par->sample_rate);
#if LIBAVCODEC_VERSION_MAJOR >= 59
        report["channels"] = par->ch_layout.nb_channels;
#else
        report["channels"] = par->channels;
#endif
        if (par->bit_rate > 0)
            report["bit_rate"] = std::to_string(par->bit_rate);
        if (const char *profile = avcodec_profile_name(par->codec_id, par->profile))
            report["profile"] = profile;
    }
    return report;
}

std::string errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

json fileReport(const std::string &path)
{
    // A pipe or a device would hold the reader for ever, and only files are the user's media.
    struct stat info;
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        const char *kind = S_ISDIR(info.st_mode)                            ? "a folder"
                           : S_ISFIFO(info.st_mode)                         ? "a pipe"
                           : S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ? "a device"
                           : S_ISSOCK(info.st_mode)                         ? "a socket"
                                                                            : "something else";
        return {{"not_a_file", kind}};
    }
    AVDictionary *options = nullptr;
    // Only the file itself: a name can't become a protocol, and a playlist inside it can't
    // reach out to the network.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // As ffprobe reads a transport stream: every programme's streams.
    av_dict_set(&options, "scan_all_pmts", "1", 0);
    AVFormatContext *context = nullptr;
    const std::string url = "file:" + path;
    int code = avformat_open_input(&context, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (code == AVERROR_INVALIDDATA)
        return {{"error", "not a media file that can be read"}};
    if (code < 0)
        return {{"error", errorText(code)}};
    code = avformat_find_stream_info(context, nullptr);
    if (code < 0) {
        avformat_close_input(&context);
        return {{"error", errorText(code)}};
    }
    json format;
    format["format_name"] = context->iformat->name;
    if (context->duration != AV_NOPTS_VALUE)
        format["duration"] = seconds(context->duration, AVRational{1, AV_TIME_BASE});
    if (const int64_t size = context->pb ? avio_size(context->pb) : -1; size >= 0)
        format["size"] = std::to_string(size);
    addCreationTag(format, context->metadata);
    json streams = json::array();
    for (unsigned i = 0; i < context->nb_streams; ++i)
        streams.push_back(streamReport(context->streams[i]));
    avformat_close_input(&context);
    return {{"format", format}, {"streams", streams}};
}

} // namespace

int main()
{
    av_log_set_level(AV_LOG_QUIET);
    std::ios::sync_with_stdio(false);
    std::string path;
    while (std::getline(std::cin, path, '\0')) {
        const std::string line = fileReport(path).dump(-1,
                                                       ' ',
                                                       false,
                                                       json::error_handler_t::replace);
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        // Each answer goes at once: the program waits on it.
        std::fflush(stdout);
    }
    return 0;
}
