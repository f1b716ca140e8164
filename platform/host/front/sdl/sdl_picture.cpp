#include "platform/host/front/sdl/sdl_picture.h"

#include <cstring>

#include "platform/host/picture/dac_colours.h"

namespace host {

namespace {

// A renderer that a graphics card draws with; null where there is none, or
// where OpenGL itself draws in software (Mesa's llvmpipe under Xvfb): there
// our own scaler into the window's surface costs far less.
SDL_Renderer* AcceleratedRenderer(SDL_Window* window) {
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!renderer) return nullptr;
    SDL_RendererInfo info{};
    bool software = SDL_GetRendererInfo(renderer, &info) != 0 || !(info.flags & SDL_RENDERER_ACCELERATED);
    if (!software && info.name && SDL_strncmp(info.name, "opengl", 6) == 0) {
        using GetString = const unsigned char* (*)(unsigned);
        constexpr unsigned GlRenderer = 0x1F01;
        const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
        const char* name = getString ? reinterpret_cast<const char*>(getString(GlRenderer)) : nullptr;
        software = !name || SDL_strstr(name, "llvmpipe") || SDL_strstr(name, "softpipe") ||
                   SDL_strstr(name, "swrast") || SDL_strstr(name, "Software");
    }
    if (!software) return renderer;
    SDL_DestroyRenderer(renderer);
    return nullptr;
}

// The window's own surface holds 32-bit pixels with red, green and blue in
// the bytes FrameScaler::ToBgr0 writes.
bool SurfaceTakesOurPixels(SDL_Window* window) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface) return false;
    const SDL_PixelFormat* f = surface->format;
    return f->BytesPerPixel == 4 && f->Rmask == 0xFF0000u && f->Gmask == 0x00FF00u && f->Bmask == 0x0000FFu;
}

}  // namespace

SdlPicture::SdlPicture(SDL_Window* w, bool c) : window(w), crt(c) {
    if (window) renderer = AcceleratedRenderer(window);
}

SdlPicture::~SdlPicture() {
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
}

bool SdlPicture::Drawable() const { return window && (renderer || SurfaceTakesOurPixels(window)); }

bool SdlPicture::Differs(const pc::DisplayFrame& frame) {
    if (frame.width <= 0 || frame.height <= 0) return false;
    if (frame.width == drawnWidth && frame.pixels == drawnPixels && frame.dac == drawnDac) return false;
    drawnWidth = frame.width;
    drawnPixels = frame.pixels;
    drawnDac = frame.dac;
    return true;
}

FrameScaler& SdlPicture::ScalerFor(int width, int height) {
    if (!scaler || scalerWidth != width || scalerHeight != height) {
        scaler = std::make_unique<FrameScaler>(width, height);
        scalerWidth = width;
        scalerHeight = height;
    }
    return *scaler;
}

// Without an accelerated renderer the picture is scaled once, by our
// own scaler, straight into the window's surface.
void SdlPicture::DrawIntoSurface(const pc::DisplayFrame& showing) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface) return;
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    uint8_t* pixels = static_cast<uint8_t*>(surface->pixels);
    if (drawnWidth > 0) {
        FrameScaler& scale = ScalerFor(surface->w, surface->h);
        if (crt) {
            scale.ToBgr0Crt(showing, pixels, surface->pitch);
        } else {
            scale.ToBgr0(showing, pixels, surface->pitch);
        }
    } else {
        for (int y = 0; y < surface->h; ++y) std::memset(pixels + size_t(y) * size_t(surface->pitch), 0, size_t(surface->w) * 4);
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    SDL_UpdateWindowSurface(window);
}

// With one, the frame goes up at its own size and the card scales it;
// the CRT look is drawn at the output's size.
void SdlPicture::UploadFrame(const pc::DisplayFrame& showing, int outputWidth, int outputHeight) {
    const int width = crt ? outputWidth : showing.width, height = crt ? outputHeight : showing.height;
    if (!texture || textureWidth != width || textureHeight != height) {
        if (texture) SDL_DestroyTexture(texture);
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
        if (!texture) return;
        SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
        textureWidth = width;
        textureHeight = height;
    }
    if (!crt) {
        ToArgb(showing, argb);
        SDL_UpdateTexture(texture, nullptr, argb.data(), showing.width * int(sizeof(uint32_t)));
        return;
    }
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) != 0) return;
    // Alpha is not blended: the texture's fourth byte may stay 0.
    ScalerFor(width, height).ToBgr0Crt(showing, static_cast<uint8_t*>(pixels), pitch);
    SDL_UnlockTexture(texture);
}

void SdlPicture::Present(const pc::DisplayFrame& showing, bool newPicture) {
    if (!renderer) {
        DrawIntoSurface(showing);
        return;
    }
    int width = 0, height = 0;
    SDL_GetRendererOutputSize(renderer, &width, &height);
    if (drawnWidth > 0 && (newPicture || (crt && (width != textureWidth || height != textureHeight)))) {
        UploadFrame(showing, width, height);
    }
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    if (texture) {
        const Rectangle r = crt ? Rectangle{0, 0, width, height} : FourByThree(width, height);
        const SDL_Rect target{r.x, r.y, r.width, r.height};
        SDL_RenderCopy(renderer, texture, nullptr, &target);
    }
    SDL_RenderPresent(renderer);
}

}  // namespace host
