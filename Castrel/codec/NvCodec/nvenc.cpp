/*
 * Drives NVIDIA's hardware encoder through driver libraries loaded at run time, so the program
 * also starts on machines without them. nvenc_create checks the driver and makes a CUDA context,
 * and nvenc_init opens a session on it with one input buffer and one bitstream buffer. For each
 * picture the caller gets the input buffer, maps it, writes the pixels, unmaps it and then encodes
 * it. The handle's mutex covers one call at a time, not that whole sequence. nvenc_close takes
 * everything down in reverse order and nulls the caller's pointer.
 */
#include "nvenc.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include <ffnvcodec/dynlink_cuda.h>
#include <ffnvcodec/nvEncodeAPI.h>

namespace {

using GetMaxSupportedVersionFn = NVENCSTATUS(NVENCAPI*)(uint32_t*);
using CreateInstanceFn = NVENCSTATUS(NVENCAPI*)(NV_ENCODE_API_FUNCTION_LIST*);

// Entry points of the encode library. Either may be null when the library lacks it, so each is
// tested where it is used.
struct EncodeLibrary
{
    GetMaxSupportedVersionFn getMaxSupportedVersion = nullptr;
    CreateInstanceFn createInstance = nullptr;
};

// Entry points of the CUDA library, declared with the function types of the ffnvcodec headers so
// that nothing links against CUDA itself.
struct CudaLibrary
{
    tcuInit* init = nullptr;
    tcuDeviceGetCount* deviceGetCount = nullptr;
    tcuDeviceGet* deviceGet = nullptr;
    tcuDeviceGetName* deviceGetName = nullptr;
    tcuCtxCreate_v2* ctxCreate = nullptr;
    tcuCtxPopCurrent_v2* ctxPopCurrent = nullptr;
    tcuCtxDestroy_v2* ctxDestroy = nullptr;
    bool complete() const
    {
        // ctxPopCurrent is left out of the test, so its user has to check it for null.
        return init && deviceGetCount && deviceGet && deviceGetName && ctxCreate && ctxDestroy;
    }
};

// Both driver libraries are opened once per process and stay loaded.
const EncodeLibrary* LoadEncodeLibrary()
{
    // A function-local static is initialised once, even with several threads calling. A failed
    // load is remembered too, so a driver installed later is found only after a restart of the
    // process.
    static const EncodeLibrary* library = [] () -> const EncodeLibrary* {
        void* module = dlopen("libnvidia-encode.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!module)
            return nullptr;
        // Static, because its address outlives the lambda.
        static EncodeLibrary loaded;
        loaded.getMaxSupportedVersion = reinterpret_cast<GetMaxSupportedVersionFn>(
            dlsym(module, "NvEncodeAPIGetMaxSupportedVersion"));
        loaded.createInstance =
            reinterpret_cast<CreateInstanceFn>(dlsym(module, "NvEncodeAPICreateInstance"));
        return &loaded;
    }();
    return library;
}

const CudaLibrary* LoadCudaLibrary()
{
    static const CudaLibrary* library = [] () -> const CudaLibrary* {
        void* module = dlopen("libcuda.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!module)
            return nullptr;
        static CudaLibrary loaded;
        loaded.init = reinterpret_cast<tcuInit*>(dlsym(module, "cuInit"));
        loaded.deviceGetCount = reinterpret_cast<tcuDeviceGetCount*>(dlsym(module, "cuDeviceGetCount"));
        loaded.deviceGet = reinterpret_cast<tcuDeviceGet*>(dlsym(module, "cuDeviceGet"));
        loaded.deviceGetName = reinterpret_cast<tcuDeviceGetName*>(dlsym(module, "cuDeviceGetName"));
        // The _v2 names have to match the _v2 function types, as the older entry points have
        // signatures of their own.
        loaded.ctxCreate = reinterpret_cast<tcuCtxCreate_v2*>(dlsym(module, "cuCtxCreate_v2"));
        loaded.ctxPopCurrent =
            reinterpret_cast<tcuCtxPopCurrent_v2*>(dlsym(module, "cuCtxPopCurrent_v2"));
        loaded.ctxDestroy = reinterpret_cast<tcuCtxDestroy_v2*>(dlsym(module, "cuCtxDestroy_v2"));
        // A library that lacks a required function counts as absent, so callers test one pointer
        // instead of six.
        return loaded.complete() ? &loaded : nullptr;
    }();
    return library;
}

// The library and version tests shared by is_supported and nvenc_create.
const EncodeLibrary* CheckedEncodeLibrary()
{
    const EncodeLibrary* library = LoadEncodeLibrary();
    if (!library) {
        fprintf(stderr, "[nvenc] Error: NVENC library file is not found. Please ensure NV driver "
                        "is installed. \n");
        return nullptr;
    }
    uint32_t version = 0;
    // A missing entry point is turned into an error status, so it takes the same way out as a
    // failed call.
    const NVENCSTATUS status = library->getMaxSupportedVersion
                                   ? library->getMaxSupportedVersion(&version)
                                   : NV_ENC_ERR_INVALID_CALL;
    if (status != NV_ENC_SUCCESS) {
        fprintf(stderr, "%s returned error %d in %s at %s:%d\n",
                "NvEncodeAPIGetMaxSupportedVersion(&version)", int(status), "is_supported",
                __FILE__, __LINE__);
        return nullptr;
    }
    // Both sides pack the version alike, major × 16 + minor, so a plain comparison puts them in
    // order.
    if (int(version) < nvenc_required_version()) {
        fprintf(stderr, "[nvenc] Error: Current Driver Version does not support this NvEncodeAPI "
                        "version, please upgrade driver");
        return nullptr;
    }
    return library;
}

}  // namespace

// All the state of one encoder. A non-null `encoder` means that `input` and `bitstream` exist as
// well, since nvenc_init sets the three together at its end; the other functions test only
// `encoder`. `config` and `initParams` are kept after the start because a later change of rate
// sends the whole set again.
struct NvencData
{
    CUcontext cuda = nullptr;
    std::mutex mutex;
    int width = 0;
    int height = 0;
    int framerate = 0;
    int bitrate = 0;
    int gop = 0;
    std::string codec;
    int format = 0;

    const EncodeLibrary* library = nullptr;
    NV_ENCODE_API_FUNCTION_LIST api{};
    void* encoder = nullptr;  // the NVENC session, null until nvenc_init
    NV_ENC_BUFFER_FORMAT bufferFormat = NV_ENC_BUFFER_FORMAT_UNDEFINED;
    NV_ENC_INPUT_PTR input = nullptr;
    NV_ENC_OUTPUT_PTR bitstream = nullptr;
    NV_ENC_CONFIG config{};
    NV_ENC_INITIALIZE_PARAMS initParams{};
    int inputPitch = 0;
    bool idrRequested = false;
};

int nvenc_required_version()
{
    // Version 12.1, for example, gives 12 × 16 + 1 = 193, the form in which the driver reports its
    // highest version.
    return NVENCAPI_MAJOR_VERSION * 16 + NVENCAPI_MINOR_VERSION;
}

bool is_supported()
{
    return CheckedEncodeLibrary() != nullptr;
}

NvencData* nvenc_create()
{
    const EncodeLibrary* library = CheckedEncodeLibrary();
    if (!library)
        return nullptr;
    // Owned by the caller from the return on, and given back through nvenc_close.
    auto* handle = new NvencData;
    handle->library = library;
    const CudaLibrary* cuda = LoadCudaLibrary();
    // cuInit has to succeed before any other CUDA call.
    if (cuda && cuda->init(0) == CUDA_SUCCESS) {
        // Stays 0 if the count cannot be read, and the loop then does not run.
        int count = 0;
        cuda->deviceGetCount(&count);
        // Looks at the first two devices at most and stops at the first one that yields a context.
        for (int i = 0; i < 2 && i < count && !handle->cuda; ++i) {
            CUdevice device = 0;
            // Zeroed and passed as one byte shorter, so the name is terminated for strstr in any
            // case.
            char name[128] = {};
            if (cuda->deviceGet(&device, i) != CUDA_SUCCESS
                || cuda->deviceGetName(name, sizeof(name) - 1, device) != CUDA_SUCCESS)
                continue;
            if (!strstr(name, "NVIDIA"))
                continue;
            CUcontext context = nullptr;
            if (cuda->ctxCreate(&context, 0, device) == CUDA_SUCCESS) {
                handle->cuda = context;
                // cuCtxCreate leaves the new context current on the calling thread. Popping it
                // gives the thread back its earlier state; the session receives the context
                // explicitly, and the handle already holds it.
                if (cuda->ctxPopCurrent)
                    cuda->ctxPopCurrent(&context);
            }
        }
    }
    // Reached as well when the CUDA library is absent or cuInit fails. Without a context no
    // session can be opened, so no handle is given out.
    if (!handle->cuda) {
        fprintf(stderr, "[nvenc] Error: Failed to create d3d11 device. \n");
        delete handle;
        return nullptr;
    }
    return handle;
}

bool nvenc_init(NvencData* handle, const NvencConfig& config)
{
    if (!handle)
        return false;
    std::lock_guard<std::mutex> lock(handle->mutex);
    // One session per handle: a second call is refused and leaves the running one as it is.
    if (handle->encoder)
        return false;
    handle->width = config.width;
    handle->height = config.height;
    handle->framerate = config.framerate;
    handle->bitrate = config.bitrate;
    handle->gop = config.gop;
    handle->codec = config.codec;
    handle->format = config.format;
    if (config.format == 103) {
        handle->bufferFormat = NV_ENC_BUFFER_FORMAT_NV12;
    } else if (config.format == 87) {
        // NVENC names this format by its 32-bit word. In little-endian memory the bytes lie as B,
        // G, R, A, the order of the pictures H264Encoder copies in.
        handle->bufferFormat = NV_ENC_BUFFER_FORMAT_ARGB;
    } else {
        fprintf(stderr, "[nvenc] Error: Unsupported dxgi format. \n");
        return false;
    }
    GUID codecGuid;
    if (config.codec == "h264") {
        codecGuid = NV_ENC_CODEC_H264_GUID;
    } else if (config.codec == "hevc") {
        codecGuid = NV_ENC_CODEC_HEVC_GUID;
    } else {
        fprintf(stderr, "[nvenc] Error: Unsupported codec. \n");
        return false;
    }

    handle->api = NV_ENCODE_API_FUNCTION_LIST{};
    // NVENC checks the version field of each structure it is given, so it is set before every call
    // here and below.
    handle->api.version = NV_ENCODE_API_FUNCTION_LIST_VER;
    if (!handle->library->createInstance
        || handle->library->createInstance(&handle->api) != NV_ENC_SUCCESS)
        return false;
    NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS session{};
    session.version = NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS_VER;
    session.deviceType = NV_ENC_DEVICE_TYPE_CUDA;
    session.device = handle->cuda;
    session.apiVersion = NVENCAPI_VERSION;
    // Kept in a local until all the rest exists. A failure further down destroys this session and
    // leaves handle->encoder null, so the handle still counts as not started.
    void* encoder = nullptr;
    if (handle->api.nvEncOpenEncodeSessionEx(&session, &encoder) != NV_ENC_SUCCESS)
        return false;

    const GUID preset = NV_ENC_PRESET_P3_GUID;
    NV_ENC_PRESET_CONFIG presetConfig{};
    presetConfig.version = NV_ENC_PRESET_CONFIG_VER;
    presetConfig.presetCfg.version = NV_ENC_CONFIG_VER;
    if (handle->api.nvEncGetEncodePresetConfigEx(encoder, codecGuid, preset,
                                                 NV_ENC_TUNING_INFO_LOW_LATENCY, &presetConfig)
        != NV_ENC_SUCCESS) {
        handle->api.nvEncDestroyEncoder(encoder);
        return false;
    }
    // The preset supplies the whole configuration, and the lines below replace only what has to
    // differ. The copy has to come first or it would undo them.
    handle->config = presetConfig.presetCfg;
    handle->config.gopLength = config.gop;
    // A distance of 1 between P frames means no B frames, so no picture has to wait for a later
    // one.
    handle->config.frameIntervalP = 1;
    // Constant bit rate, with average and maximum held equal; nvenc_set_bitrate keeps them so.
    handle->config.rcParams.rateControlMode = NV_ENC_PARAMS_RC_CBR;
    handle->config.rcParams.averageBitRate = config.bitrate;
    handle->config.rcParams.maxBitRate = config.bitrate;
    // About one frame interval of buffer, as for x264: low latency and the
    // configured rate also over a few frames.
    handle->config.rcParams.vbvBufferSize = uint32_t(config.bitrate / (config.framerate > 0 ? config.framerate : 1));
    // For 4000000 bit/s at 25 fps both values are 160000 bits. A frame rate of 0 divides by 1
    // instead.
    handle->config.rcParams.vbvInitialDelay = handle->config.rcParams.vbvBufferSize;
    if (config.codec == "h264") {
        // Equal to gopLength, so each group of pictures starts with an IDR frame. With the next
        // setting the parameter sets are repeated there, which is why H264Encoder adds no header
        // of its own to NVENC output.
        handle->config.encodeCodecConfig.h264Config.idrPeriod = config.gop;
        handle->config.encodeCodecConfig.h264Config.repeatSPSPPS = 1;
    } else {
        handle->config.encodeCodecConfig.hevcConfig.idrPeriod = config.gop;
        handle->config.encodeCodecConfig.hevcConfig.repeatSPSPPS = 1;
    }

    NV_ENC_INITIALIZE_PARAMS& init = handle->initParams;
    init = NV_ENC_INITIALIZE_PARAMS{};
    init.version = NV_ENC_INITIALIZE_PARAMS_VER;
    init.encodeGUID = codecGuid;
    init.presetGUID = preset;
    init.tuningInfo = NV_ENC_TUNING_INFO_LOW_LATENCY;
    init.encodeWidth = init.darWidth = init.maxEncodeWidth = config.width;
    init.encodeHeight = init.darHeight = init.maxEncodeHeight = config.height;
    init.frameRateNum = config.framerate;
    init.frameRateDen = 1;
    // The encoder picks the picture types itself, so nvenc_encode_texture only has to set flags
    // for a forced key frame.
    init.enablePTD = 1;
    // Points into the handle, which is allocated once and does not move while the session lives.
    init.encodeConfig = &handle->config;
    if (handle->api.nvEncInitializeEncoder(encoder, &init) != NV_ENC_SUCCESS) {
        handle->api.nvEncDestroyEncoder(encoder);
        return false;
    }

    NV_ENC_CREATE_INPUT_BUFFER input{};
    input.version = NV_ENC_CREATE_INPUT_BUFFER_VER;
    input.width = config.width;
    input.height = config.height;
    input.bufferFmt = handle->bufferFormat;
    NV_ENC_CREATE_BITSTREAM_BUFFER bitstream{};
    bitstream.version = NV_ENC_CREATE_BITSTREAM_BUFFER_VER;
    if (handle->api.nvEncCreateInputBuffer(encoder, &input) != NV_ENC_SUCCESS) {
        fprintf(stderr, "[nvenc] Error: Failed to create texture. \n");
        handle->api.nvEncDestroyEncoder(encoder);
        return false;
    }
    if (handle->api.nvEncCreateBitstreamBuffer(encoder, &bitstream) != NV_ENC_SUCCESS) {
        // Undone in reverse: the input buffer belongs to the session and has to go before it.
        handle->api.nvEncDestroyInputBuffer(encoder, input.inputBuffer);
        handle->api.nvEncDestroyEncoder(encoder);
        return false;
    }
    handle->input = input.inputBuffer;
    handle->bitstream = bitstream.bitstreamBuffer;
    // Set last, after the buffers it vouches for.
    handle->encoder = encoder;
    return true;
}

int nvenc_copy_packets(const std::vector<std::vector<uint8_t>>& packets, uint8_t* out,
                       int capacity)
{
    int total = 0;
    for (const auto& packet : packets) {
        // Copies whole packets only, and the total has to stay below the capacity: with 100 bytes
        // of room, packets of 60 and 40 give 60. The 64-bit sum cannot overflow.
        if (int64_t(total) + int64_t(packet.size()) >= capacity)
            break;
        memcpy(out + total, packet.data(), packet.size());
        total += int(packet.size());
    }
    return total;
}

bool nvenc_map_texture(NvencData* handle, void* texture, NvencMappedTexture& mapped)
{
    if (!handle)
        return false;
    std::lock_guard<std::mutex> lock(handle->mutex);
    // Only the buffer that nvenc_get_texture returned for this session is accepted.
    if (!handle->encoder || texture != handle->input)
        return false;
    NV_ENC_LOCK_INPUT_BUFFER params{};
    params.version = NV_ENC_LOCK_INPUT_BUFFER_VER;
    params.inputBuffer = handle->input;
    if (handle->api.nvEncLockInputBuffer(handle->encoder, &params) != NV_ENC_SUCCESS)
        return false;
    mapped.data = static_cast<uint8_t*>(params.bufferDataPtr);
    mapped.pitch = int(params.pitch);
    // Kept for nvenc_encode_texture, which has to tell the encoder how the rows were laid out.
    handle->inputPitch = mapped.pitch;
    return true;
}

void nvenc_unmap_texture(NvencData* handle, void* texture)
{
    if (!handle)
        return;
    std::lock_guard<std::mutex> lock(handle->mutex);
    // The encoder may read the buffer only after this, so it belongs between writing the pixels
    // and nvenc_encode_texture.
    if (handle->encoder && texture == handle->input)
        handle->api.nvEncUnlockInputBuffer(handle->encoder, handle->input);
}

int nvenc_encode_texture(NvencData* handle, void* texture, uint8_t* out, int capacity)
{
    if (!handle)
        return -1;
    std::lock_guard<std::mutex> lock(handle->mutex);
    if (!handle->encoder || texture != handle->input || !out)
        return -1;
    NV_ENC_PIC_PARAMS picture{};
    picture.version = NV_ENC_PIC_PARAMS_VER;
    picture.inputBuffer = handle->input;
    picture.bufferFmt = handle->bufferFormat;
    picture.inputWidth = handle->width;
    picture.inputHeight = handle->height;
    picture.inputPitch = handle->inputPitch;
    picture.outputBitstream = handle->bitstream;
    picture.pictureStruct = NV_ENC_PIC_STRUCT_FRAME;
    // The second flag sends the parameter sets along, so a decoder can start at the requested
    // frame.
    if (handle->idrRequested)
        picture.encodePicFlags = NV_ENC_PIC_FLAG_FORCEIDR | NV_ENC_PIC_FLAG_OUTPUT_SPSPPS;
    // Cleared before the result is known: a request counts for one attempt, even if that attempt
    // fails.
    handle->idrRequested = false;
    const NVENCSTATUS status = handle->api.nvEncEncodePicture(handle->encoder, &picture);
    // Not an error: the picture was taken, but there are no bytes for it yet.
    if (status == NV_ENC_ERR_NEED_MORE_INPUT)
        return 0;
    if (status != NV_ENC_SUCCESS)
        return -1;
    NV_ENC_LOCK_BITSTREAM locked{};
    locked.version = NV_ENC_LOCK_BITSTREAM_VER;
    locked.outputBitstream = handle->bitstream;
    // With the default flags this waits until the picture is finished, so the call returns the
    // output of the picture it submitted.
    if (handle->api.nvEncLockBitstream(handle->encoder, &locked) != NV_ENC_SUCCESS)
        return -1;
    const auto* bytes = static_cast<const uint8_t*>(locked.bitstreamBufferPtr);
    std::vector<std::vector<uint8_t>> packets;
    // Copied while the bitstream is locked, because the pointer is no longer valid after the
    // unlock.
    packets.emplace_back(bytes, bytes + locked.bitstreamSizeInBytes);
    handle->api.nvEncUnlockBitstream(handle->encoder, handle->bitstream);
    return nvenc_copy_packets(packets, out, capacity);
}

int nvenc_encode_handle(NvencData*, void*, int, int, uint8_t*, int)
{
    return -1;
}

namespace {
// Applies the changed parameters with a forced key frame.
void Reconfigure(NvencData* handle)
{
    // The callers hold the mutex and have checked that a session exists. The structure takes the
    // complete parameters, not just the changed one, hence the copy of initParams.
    NV_ENC_RECONFIGURE_PARAMS params{};
    params.version = NV_ENC_RECONFIGURE_PARAMS_VER;
    params.reInitEncodeParams = handle->initParams;
    params.reInitEncodeParams.encodeConfig = &handle->config;
    params.resetEncoder = 1;
    params.forceIDR = 1;
    handle->api.nvEncReconfigureEncoder(handle->encoder, &params);
}
}  // namespace

int nvenc_set_bitrate(NvencData* handle, int bitrate)
{
    if (!handle)
        return 0;
    std::lock_guard<std::mutex> lock(handle->mutex);
    // Without a session nothing is stored, so a rate set before nvenc_init has no effect.
    if (handle->encoder) {
        handle->bitrate = bitrate;
        handle->config.rcParams.averageBitRate = bitrate;
        handle->config.rcParams.maxBitRate = bitrate;
        // The buffer follows the rate to stay at one frame interval: 2000000 bit/s at 25 fps gives
        // 80000 bits.
        handle->config.rcParams.vbvBufferSize =
            uint32_t(bitrate / (handle->framerate > 0 ? handle->framerate : 1));
        handle->config.rcParams.vbvInitialDelay = handle->config.rcParams.vbvBufferSize;
        Reconfigure(handle);
    }
    return 0;
}

int nvenc_set_framerate(NvencData* handle, int framerate)
{
    if (!handle)
        return 0;
    std::lock_guard<std::mutex> lock(handle->mutex);
    if (handle->encoder) {
        // Also the divisor for the buffer size in the next nvenc_set_bitrate.
        handle->framerate = framerate;
        handle->initParams.frameRateNum = framerate;
        Reconfigure(handle);
    }
    return 0;
}

int nvenc_request_idr(NvencData* handle)
{
    if (!handle)
        return 0;
    std::lock_guard<std::mutex> lock(handle->mutex);
    // Only noted here and used by the next nvenc_encode_texture, so several requests between two
    // pictures give one key frame. It is kept even when no session is open yet.
    handle->idrRequested = true;
    return 0;
}

int nvenc_get_sequence_params(NvencData* handle, uint8_t* out, int capacity)
{
    if (!handle || !out || capacity <= 0)
        return 0;
    std::lock_guard<std::mutex> lock(handle->mutex);
    if (!handle->encoder)
        return 0;
    uint32_t size = 0;
    NV_ENC_SEQUENCE_PARAM_PAYLOAD payload{};
    payload.version = NV_ENC_SEQUENCE_PARAM_PAYLOAD_VER;
    // Limits what the encoder may write into `out`. Each failure returns 0, the same as no data.
    payload.inBufferSize = uint32_t(capacity);
    payload.spsppsBuffer = out;
    payload.outSPSPPSPayloadSize = &size;
    if (handle->api.nvEncGetSequenceParams(handle->encoder, &payload) != NV_ENC_SUCCESS)
        return 0;
    return int(size);
}

// Takes the pointer by reference and nulls it, so a second call does nothing and H264Encoder sees
// that NVENC is gone. No other thread may still use the handle, because its mutex goes with it.
void nvenc_close(NvencData*& handle)
{
    if (!handle)
        return;
    {
        // The inner block ends before the delete, so the lock is released while the mutex still
        // exists.
        std::lock_guard<std::mutex> lock(handle->mutex);
        if (handle->encoder) {
            NV_ENC_PIC_PARAMS flush{};
            flush.version = NV_ENC_PIC_PARAMS_VER;
            // Tells the encoder that the stream has ended before its buffers are taken away.
            flush.encodePicFlags = NV_ENC_PIC_FLAG_EOS;
            handle->api.nvEncEncodePicture(handle->encoder, &flush);
            // Buffers first, then the session that owns them, and after that the CUDA context on
            // which the session runs.
            handle->api.nvEncDestroyInputBuffer(handle->encoder, handle->input);
            handle->api.nvEncDestroyBitstreamBuffer(handle->encoder, handle->bitstream);
            handle->api.nvEncDestroyEncoder(handle->encoder);
            handle->encoder = nullptr;
        }
        if (handle->cuda) {
            if (const CudaLibrary* cuda = LoadCudaLibrary())
                cuda->ctxDestroy(handle->cuda);
            handle->cuda = nullptr;
        }
    }
    delete handle;
    handle = nullptr;
}

void* nvenc_get_device(NvencData* handle)
{
    if (!handle)
        return nullptr;
    std::lock_guard<std::mutex> lock(handle->mutex);
    // The CUDA context, which the handle goes on owning.
    return handle->cuda;
}

void* nvenc_get_texture(NvencData* handle)
{
    if (!handle)
        return nullptr;
    std::lock_guard<std::mutex> lock(handle->mutex);
    // Null until nvenc_init has succeeded. The buffer stays the same one for the whole session, so
    // it may be fetched again for each picture.
    return handle->input;
}

void* nvenc_get_context(NvencData* handle)
{
    if (!handle)
        return nullptr;
    std::lock_guard<std::mutex> lock(handle->mutex);
    // The NVENC session, not the CUDA context; null before nvenc_init.
    return handle->encoder;
}

// Filled by position, so the order has to follow the members of nvenc_info_t. One entry is null,
// and a caller that goes through the table has to test it before the call.
const nvenc_info_t nvenc_info = {
    is_supported,         nvenc_create,         nvenc_close,
    nvenc_init,           nvenc_encode_texture, nvenc_encode_handle,
    nvenc_set_bitrate,    nvenc_set_framerate,  nvenc_request_idr,
    nvenc_get_sequence_params, nullptr,         nvenc_get_device,
    nvenc_get_texture,    nvenc_get_context,
};
