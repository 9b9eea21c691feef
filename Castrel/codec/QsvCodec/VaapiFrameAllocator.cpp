/*
 * Supplies the encoder with NV12 surfaces in video memory and lets the CPU write to them. The SDK
 * calls in through a table of C callbacks that forward to the object, while the encoder class also
 * calls the methods directly. A memory id is simply a pointer to a Surface record, shared by the
 * two lists and the response. The device must be opened before Alloc and closed after Free, since
 * surfaces belong to its display.
 */
#include "VaapiFrameAllocator.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include <va/va_drm.h>

namespace {
VaapiFrameAllocator* Self(mfxHDL pthis)
{
    return static_cast<VaapiFrameAllocator*>(pthis);
}
}  // namespace

// Lambdas without captures convert to the plain function pointers the SDK expects; pthis carries
// the object. The table therefore holds this object's address, which is why the class cannot be
// copied.
mfxFrameAllocator VaapiFrameAllocator::MakeAllocator(VaapiFrameAllocator* self)
{
    mfxFrameAllocator a{};
    a.pthis = self;
    a.Alloc = [](mfxHDL p, mfxFrameAllocRequest* rq, mfxFrameAllocResponse* rs) {
        return Self(p)->Alloc(rq, rs);
    };
    a.Lock = [](mfxHDL p, mfxMemId mid, mfxFrameData* d) { return Self(p)->Lock(mid, d); };
    a.Unlock = [](mfxHDL p, mfxMemId mid, mfxFrameData* d) { return Self(p)->Unlock(mid, d); };
    a.GetHDL = [](mfxHDL p, mfxMemId mid, mfxHDL* h) { return Self(p)->GetHandle(mid, h); };
    a.Free = [](mfxHDL p, mfxFrameAllocResponse* rs) { return Self(p)->Free(rs); };
    return a;
}

// Builds a response covering whatever is still allocated, so that Free can release it while the
// display is open.
VaapiFrameAllocator::~VaapiFrameAllocator()
{
    mfxFrameAllocResponse all{};
    all.mids = mids_.data();
    all.NumFrameActual = mfxU16(mids_.size());
    if (!mids_.empty())
        Free(&all);
    CloseDevice();
}

// Tries renderD128 to renderD135 and keeps the first that initialises; a repeated call keeps the
// open one.
bool VaapiFrameAllocator::OpenDevice()
{
    if (display_)
        return true;
    for (int node = 128; node < 136 && !display_; ++node) {
        char path[32];
        snprintf(path, sizeof(path), "/dev/dri/renderD%d", node);
        const int fd = open(path, O_RDWR | O_CLOEXEC);
        if (fd < 0)
            continue;
        VADisplay display = vaGetDisplayDRM(fd);
        int major = 0, minor = 0;
        if (display && vaInitialize(display, &major, &minor) == VA_STATUS_SUCCESS) {
            display_ = display;
            // The descriptor stays open as long as the display, which works through it.
            fd_ = fd;
        } else {
            if (display)
                vaTerminate(display);
            close(fd);
        }
    }
    return display_ != nullptr;
}

// Terminates the display before closing the descriptor under it. Repeated calls do nothing.
void VaapiFrameAllocator::CloseDevice()
{
    if (display_)
        vaTerminate(display_);
    display_ = nullptr;
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

// Creates the suggested number of surfaces in one call, so a failure there leaves both lists
// empty.
mfxStatus VaapiFrameAllocator::Alloc(mfxFrameAllocRequest* request, mfxFrameAllocResponse* response)
{
    if (!display_ || !request || !response)
        return MFX_ERR_NOT_INITIALIZED;
    if (request->Info.FourCC != MFX_FOURCC_NV12)
        return MFX_ERR_UNSUPPORTED;
    // One pool at a time (the encoder's); its response points into mids_.
    if (!mids_.empty())
        return MFX_ERR_MEMORY_ALLOC;
    const int count = request->NumFrameSuggested;
    std::vector<VASurfaceID> ids(count, VA_INVALID_SURFACE);
    VASurfaceAttrib attrib{};
    attrib.type = VASurfaceAttribPixelFormat;
    attrib.flags = VA_SURFACE_ATTRIB_SETTABLE;
    attrib.value.type = VAGenericValueTypeInteger;
    attrib.value.value.i = VA_FOURCC_NV12;
    if (vaCreateSurfaces(display_, VA_RT_FORMAT_YUV420, request->Info.Width, request->Info.Height,
                         ids.data(), count, &attrib, 1)
        != VA_STATUS_SUCCESS)
        return MFX_ERR_MEMORY_ALLOC;
    for (VASurfaceID id : ids) {
        auto* surface = new Surface;
        surface->id = id;
        surfaces_.push_back(surface);
        mids_.push_back(surface);
    }
    // Taken after the loop, because push_back can move the storage of mids_.
    response->mids = mids_.data();
    response->NumFrameActual = mfxU16(count);
    return MFX_ERR_NONE;
}

// Waits for pending work on the surface, then maps an image derived from it, so writes land in the
// surface itself with no copy back.
mfxStatus VaapiFrameAllocator::Lock(mfxMemId mid, mfxFrameData* data)
{
    auto* surface = static_cast<Surface*>(mid);
    if (!surface || !data)
        return MFX_ERR_INVALID_HANDLE;
    if (vaSyncSurface(display_, surface->id) != VA_STATUS_SUCCESS
        || vaDeriveImage(display_, surface->id, &surface->image) != VA_STATUS_SUCCESS)
        return MFX_ERR_LOCK_MEMORY;
    void* bytes = nullptr;
    if (vaMapBuffer(display_, surface->image.buf, &bytes) != VA_STATUS_SUCCESS) {
        // The derived image must be released when mapping fails, as Unlock refuses a surface not
        // marked mapped.
        vaDestroyImage(display_, surface->image.image_id);
        return MFX_ERR_LOCK_MEMORY;
    }
    surface->mapped = true;
    auto* base = static_cast<mfxU8*>(bytes);
    // Plane 0 is luma and plane 1 interleaved chroma, so V starts one byte after U and one pitch
    // serves both.
    data->Pitch = mfxU16(surface->image.pitches[0]);
    data->Y = base + surface->image.offsets[0];
    data->UV = base + surface->image.offsets[1];
    data->U = data->UV;
    data->V = data->UV + 1;
    return MFX_ERR_NONE;
}

// Releases in reverse order, buffer then image. Clearing mapped makes a second Unlock fail, and
// clearing the pointers stops use of the old mapping.
mfxStatus VaapiFrameAllocator::Unlock(mfxMemId mid, mfxFrameData* data)
{
    auto* surface = static_cast<Surface*>(mid);
    if (!surface || !surface->mapped)
        return MFX_ERR_INVALID_HANDLE;
    vaUnmapBuffer(display_, surface->image.buf);
    vaDestroyImage(display_, surface->image.image_id);
    surface->mapped = false;
    if (data) {
        data->Pitch = 0;
        data->Y = data->U = data->V = data->UV = nullptr;
    }
    return MFX_ERR_NONE;
}

// The pointer handed out stays valid until Free deletes the record.
mfxStatus VaapiFrameAllocator::GetHandle(mfxMemId mid, mfxHDL* handle)
{
    auto* surface = static_cast<Surface*>(mid);
    if (!surface || !handle)
        return MFX_ERR_INVALID_HANDLE;
    *handle = &surface->id;  // the SDK's VA-API convention: a pointer to the surface id
    return MFX_ERR_NONE;
}

// The response's mids may be the storage of mids_ itself, so that list is cleared only after the
// loop. Nulling mids makes a second Free of the same response return an error.
mfxStatus VaapiFrameAllocator::Free(mfxFrameAllocResponse* response)
{
    if (!response || !response->mids)
        return MFX_ERR_NULL_PTR;
    for (int i = 0; i < response->NumFrameActual; ++i) {
        auto* surface = static_cast<Surface*>(response->mids[i]);
        // With the display already closed, only the record is deleted.
        if (display_)
            vaDestroySurfaces(display_, &surface->id, 1);
        for (size_t k = 0; k < surfaces_.size(); ++k) {
            if (surfaces_[k] == surface) {
                surfaces_.erase(surfaces_.begin() + long(k));
                break;
            }
        }
        delete surface;
    }
    // Every response handed out points into mids_: drop them all together.
    if (surfaces_.empty())
        mids_.clear();
    response->mids = nullptr;
    response->NumFrameActual = 0;
    return MFX_ERR_NONE;
}
