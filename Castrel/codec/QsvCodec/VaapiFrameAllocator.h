// Linux layer: a Media SDK frame allocator of NV12 VA-API surfaces on a DRM
// render node's VA display (in place of the SDK's Direct3D sample allocator).
#pragma once

#include <vector>

#include <mfx/mfxvideo.h>
#include <va/va.h>

class VaapiFrameAllocator
{
public:
    VaapiFrameAllocator() = default;
    VaapiFrameAllocator(const VaapiFrameAllocator&) = delete;
    VaapiFrameAllocator& operator=(const VaapiFrameAllocator&) = delete;
    ~VaapiFrameAllocator();

    // Opens the first render node that gives a VA display; false when none.
    bool OpenDevice();
    void CloseDevice();
    VADisplay Display() const { return display_; }
    // The allocator the session is given (MFXVideoCORE_SetFrameAllocator).
    mfxFrameAllocator* Allocator() { return &allocator_; }

    mfxStatus Alloc(mfxFrameAllocRequest* request, mfxFrameAllocResponse* response);
    mfxStatus Lock(mfxMemId mid, mfxFrameData* data);
    mfxStatus Unlock(mfxMemId mid, mfxFrameData* data);
    mfxStatus GetHandle(mfxMemId mid, mfxHDL* handle);
    mfxStatus Free(mfxFrameAllocResponse* response);

private:
    struct Surface
    {
        VASurfaceID id = VA_INVALID_SURFACE;
        VAImage image{};
        bool mapped = false;
    };

    int fd_ = -1;
    VADisplay display_ = nullptr;
    std::vector<Surface*> surfaces_;
    std::vector<mfxMemId> mids_;
    mfxFrameAllocator allocator_ = MakeAllocator(this);

    static mfxFrameAllocator MakeAllocator(VaapiFrameAllocator* self);
};
