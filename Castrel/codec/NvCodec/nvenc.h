// Linux layer: the NVENC API of the ffnvcodec headers on a CUDA context, with
// libnvidia-encode.so.1 and libcuda.so.1 loaded by dlopen (never linked).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct NvencConfig
{
    int width = 0;
    int height = 0;
    int framerate = 0;
    int bitrate = 0;  // bit/s
    int gop = 0;
    std::string codec;  // "h264" or "hevc"
    int format = 0;  // 87 = B8G8R8A8 (NVENC ARGB), 103 = NV12
};

struct NvencData;

// A locked input buffer: `pitch` bytes from one row to the next.
struct NvencMappedTexture
{
    uint8_t* data = nullptr;
    int pitch = 0;
};

bool is_supported();
NvencData* nvenc_create();
void nvenc_close(NvencData*& handle);
bool nvenc_init(NvencData* handle, const NvencConfig& config);
// `texture` is the handle's input buffer (nvenc_get_texture).
int nvenc_encode_texture(NvencData* handle, void* texture, uint8_t* out, int capacity);
// A Direct3D texture shared by handle has no counterpart here: always -1.
int nvenc_encode_handle(NvencData* handle, void* sharedHandle, int lockKey, int unlockKey,
                        uint8_t* out, int capacity);
int nvenc_set_bitrate(NvencData* handle, int bitrate);
int nvenc_set_framerate(NvencData* handle, int framerate);
int nvenc_request_idr(NvencData* handle);
int nvenc_get_sequence_params(NvencData* handle, uint8_t* out, int capacity);
void* nvenc_get_device(NvencData* handle);   // the CUDA context
void* nvenc_get_texture(NvencData* handle);  // the NVENC input buffer
void* nvenc_get_context(NvencData* handle);  // the NVENC session
// Lock and unlock the input buffer for writing (the texture map of the facade).
bool nvenc_map_texture(NvencData* handle, void* texture, NvencMappedTexture& mapped);
void nvenc_unmap_texture(NvencData* handle, void* texture);

// Appends packets in order while they fit below `capacity`; the total.
int nvenc_copy_packets(const std::vector<std::vector<uint8_t>>& packets, uint8_t* out,
                       int capacity);

// The API version the driver must offer: that of the headers we build with.
int nvenc_required_version();

struct nvenc_info_t
{
    bool (*is_supported)();
    NvencData* (*nvenc_create)();
    void (*nvenc_close)(NvencData*&);
    bool (*nvenc_init)(NvencData*, const NvencConfig&);
    int (*nvenc_encode_texture)(NvencData*, void*, uint8_t*, int);
    int (*nvenc_encode_handle)(NvencData*, void*, int, int, uint8_t*, int);
    int (*nvenc_set_bitrate)(NvencData*, int);
    int (*nvenc_set_framerate)(NvencData*, int);
    int (*nvenc_request_idr)(NvencData*);
    int (*nvenc_get_sequence_params)(NvencData*, uint8_t*, int);
    void* reserved;  // unused entry
    void* (*nvenc_get_device)(NvencData*);
    void* (*nvenc_get_texture)(NvencData*);
    void* (*nvenc_get_context)(NvencData*);
};

extern const nvenc_info_t nvenc_info;
