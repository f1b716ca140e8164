// What the SDL window draws: the frame on show at 4:3, by the graphics card
// where there is one (the frame goes up at its own size and the card scales
// it; the CRT look is drawn at the output's size), else by our own scaler
// straight into the window's surface. It draws a picture again only when it
// differs from the one drawn (the show often holds a still picture for minutes).
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/host/picture/frame_scaler.h"
#include "platform/pc/vga.h"

namespace host {

class SdlPicture {
public:
    SdlPicture(SDL_Window* window, bool crt);
    ~SdlPicture();
    SdlPicture(const SdlPicture&) = delete;
    SdlPicture& operator=(const SdlPicture&) = delete;

    // False when the window can be drawn neither way.
    bool Drawable() const;
    // Whether `frame` shows another picture than the one drawn; it is then
    // the one to draw.
    bool Differs(const pc::DisplayFrame& frame);
    // Draws `frame` (a new picture, or the same again after the window changed).
    void Present(const pc::DisplayFrame& frame, bool newPicture);

private:
    FrameScaler& ScalerFor(int width, int height);
    void DrawIntoSurface(const pc::DisplayFrame& showing);
    void UploadFrame(const pc::DisplayFrame& showing, int outputWidth, int outputHeight);

    SDL_Window* window;
    bool crt;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int textureWidth = 0, textureHeight = 0;
    std::vector<uint32_t> argb;
    int drawnWidth = 0;
    std::vector<uint8_t> drawnPixels;
    std::array<uint8_t, 768> drawnDac{};
    std::unique_ptr<FrameScaler> scaler;
    int scalerWidth = 0, scalerHeight = 0;
};

}  // namespace host
