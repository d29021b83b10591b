// [SECTION] The functions
// [SECTION] Opening the library
//
// The SDL functions the app and its ImGui backend call, forwarded to the library once it is
// open (see sdl_library.h). The list is the app's calls and SDL's whole renderer API; the
// compiler checks each line against SDL's own declaration of the function.
#include "app/sdl_library.h"

#include <SDL.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

// One line per function: return type, name, parameters, the arguments that pass them on.
#define HOTSHELL_SDL_FUNCTIONS(X) \
  X(void, SDL_CloseAudioDevice, (SDL_AudioDeviceID dev), (dev)) \
  X(int, SDL_ConvertPixels, (int width, int height, Uint32 src_format, const void* src, int src_pitch, \
    Uint32 dst_format, void* dst, int dst_pitch), (width, height, src_format, src, src_pitch, dst_format, dst, \
    dst_pitch)) \
  X(SDL_Surface*, SDL_CreateRGBSurfaceWithFormat, (Uint32 flags, int width, int height, int depth, Uint32 format), \
    (flags, width, height, depth, format)) \
  X(SDL_Renderer*, SDL_CreateRenderer, (SDL_Window* window, int index, Uint32 flags), (window, index, flags)) \
  X(SDL_Renderer*, SDL_CreateSoftwareRenderer, (SDL_Surface* surface), (surface)) \
  X(SDL_Texture*, SDL_CreateTexture, (SDL_Renderer* renderer, Uint32 format, int access, int w, int h), (renderer, \
    format, access, w, h)) \
  X(SDL_Texture*, SDL_CreateTextureFromSurface, (SDL_Renderer* renderer, SDL_Surface* surface), (renderer, \
    surface)) \
  X(SDL_Window*, SDL_CreateWindow, (const char* title, int x, int y, int w, int h, Uint32 flags), (title, x, y, w, \
    h, flags)) \
  X(int, SDL_CreateWindowAndRenderer, (int width, int height, Uint32 window_flags, SDL_Window** window, \
    SDL_Renderer** renderer), (width, height, window_flags, window, renderer)) \
  X(void, SDL_DestroyRenderer, (SDL_Renderer* renderer), (renderer)) \
  X(void, SDL_DestroyTexture, (SDL_Texture* texture), (texture)) \
  X(void, SDL_DestroyWindow, (SDL_Window* window), (window)) \
  X(void, SDL_FreeSurface, (SDL_Surface* surface), (surface)) \
  X(int, SDL_GL_BindTexture, (SDL_Texture* texture, float* texw, float* texh), (texture, texw, texh)) \
  X(int, SDL_GL_UnbindTexture, (SDL_Texture* texture), (texture)) \
  X(char*, SDL_GetClipboardText, (), ()) \
  X(const char*, SDL_GetCurrentAudioDriver, (), ()) \
  X(int, SDL_GetDisplayUsableBounds, (int displayIndex, SDL_Rect* rect), (displayIndex, rect)) \
  X(const char*, SDL_GetError, (), ()) \
  X(int, SDL_GetNumRenderDrivers, (), ()) \
  X(int, SDL_GetRenderDrawBlendMode, (SDL_Renderer* renderer, SDL_BlendMode* blendMode), (renderer, blendMode)) \
  X(int, SDL_GetRenderDrawColor, (SDL_Renderer* renderer, Uint8* r, Uint8* g, Uint8* b, Uint8* a), (renderer, r, g, \
    b, a)) \
  X(int, SDL_GetRenderDriverInfo, (int index, SDL_RendererInfo* info), (index, info)) \
  X(SDL_Texture*, SDL_GetRenderTarget, (SDL_Renderer* renderer), (renderer)) \
  X(SDL_Renderer*, SDL_GetRenderer, (SDL_Window* window), (window)) \
  X(int, SDL_GetRendererInfo, (SDL_Renderer* renderer, SDL_RendererInfo* info), (renderer, info)) \
  X(int, SDL_GetRendererOutputSize, (SDL_Renderer* renderer, int* w, int* h), (renderer, w, h)) \
  X(int, SDL_GetTextureAlphaMod, (SDL_Texture* texture, Uint8* alpha), (texture, alpha)) \
  X(int, SDL_GetTextureBlendMode, (SDL_Texture* texture, SDL_BlendMode* blendMode), (texture, blendMode)) \
  X(int, SDL_GetTextureColorMod, (SDL_Texture* texture, Uint8* r, Uint8* g, Uint8* b), (texture, r, g, b)) \
  X(int, SDL_GetTextureScaleMode, (SDL_Texture* texture, SDL_ScaleMode* scaleMode), (texture, scaleMode)) \
  X(void*, SDL_GetTextureUserData, (SDL_Texture* texture), (texture)) \
  X(void, SDL_GetWindowSize, (SDL_Window* window, int* w, int* h), (window, w, h)) \
  X(SDL_Surface*, SDL_GetWindowSurface, (SDL_Window* window), (window)) \
  X(int, SDL_InitSubSystem, (Uint32 flags), (flags)) \
  X(SDL_bool, SDL_IntersectRect, (const SDL_Rect* A, const SDL_Rect* B, SDL_Rect* result), (A, B, result)) \
  X(int, SDL_LockTexture, (SDL_Texture* texture, const SDL_Rect* rect, void** pixels, int* pitch), (texture, rect, \
    pixels, pitch)) \
  X(int, SDL_LockTextureToSurface, (SDL_Texture* texture, const SDL_Rect* rect, SDL_Surface** surface), (texture, \
    rect, surface)) \
  X(SDL_AudioDeviceID, SDL_OpenAudioDevice, (const char* device, int iscapture, const SDL_AudioSpec* desired, \
    SDL_AudioSpec* obtained, int allowed_changes), (device, iscapture, desired, obtained, allowed_changes)) \
  X(void, SDL_PauseAudioDevice, (SDL_AudioDeviceID dev, int pause_on), (dev, pause_on)) \
  X(int, SDL_PollEvent, (SDL_Event* event), (event)) \
  X(int, SDL_QueryTexture, (SDL_Texture* texture, Uint32* format, int* access, int* w, int* h), (texture, format, \
    access, w, h)) \
  X(void, SDL_Quit, (), ()) \
  X(void, SDL_QuitSubSystem, (Uint32 flags), (flags)) \
  X(int, SDL_RenderClear, (SDL_Renderer* renderer), (renderer)) \
  X(int, SDL_RenderCopy, (SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Rect* srcrect, \
    const SDL_Rect* dstrect), (renderer, texture, srcrect, dstrect)) \
  X(int, SDL_RenderCopyEx, (SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Rect* srcrect, \
    const SDL_Rect* dstrect, const double angle, const SDL_Point* center, const SDL_RendererFlip flip), (renderer, \
    texture, srcrect, dstrect, angle, center, flip)) \
  X(int, SDL_RenderCopyExF, (SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Rect* srcrect, \
    const SDL_FRect* dstrect, const double angle, const SDL_FPoint* center, const SDL_RendererFlip flip), \
    (renderer, texture, srcrect, dstrect, angle, center, flip)) \
  X(int, SDL_RenderCopyF, (SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Rect* srcrect, \
    const SDL_FRect* dstrect), (renderer, texture, srcrect, dstrect)) \
  X(int, SDL_RenderDrawLine, (SDL_Renderer* renderer, int x1, int y1, int x2, int y2), (renderer, x1, y1, x2, y2)) \
  X(int, SDL_RenderDrawLineF, (SDL_Renderer* renderer, float x1, float y1, float x2, float y2), (renderer, x1, y1, \
    x2, y2)) \
  X(int, SDL_RenderDrawLines, (SDL_Renderer* renderer, const SDL_Point* points, int count), (renderer, points, \
    count)) \
  X(int, SDL_RenderDrawLinesF, (SDL_Renderer* renderer, const SDL_FPoint* points, int count), (renderer, points, \
    count)) \
  X(int, SDL_RenderDrawPoint, (SDL_Renderer* renderer, int x, int y), (renderer, x, y)) \
  X(int, SDL_RenderDrawPointF, (SDL_Renderer* renderer, float x, float y), (renderer, x, y)) \
  X(int, SDL_RenderDrawPoints, (SDL_Renderer* renderer, const SDL_Point* points, int count), (renderer, points, \
    count)) \
  X(int, SDL_RenderDrawPointsF, (SDL_Renderer* renderer, const SDL_FPoint* points, int count), (renderer, points, \
    count)) \
  X(int, SDL_RenderDrawRect, (SDL_Renderer* renderer, const SDL_Rect* rect), (renderer, rect)) \
  X(int, SDL_RenderDrawRectF, (SDL_Renderer* renderer, const SDL_FRect* rect), (renderer, rect)) \
  X(int, SDL_RenderDrawRects, (SDL_Renderer* renderer, const SDL_Rect* rects, int count), (renderer, rects, count)) \
  X(int, SDL_RenderDrawRectsF, (SDL_Renderer* renderer, const SDL_FRect* rects, int count), (renderer, rects, \
    count)) \
  X(int, SDL_RenderFillRect, (SDL_Renderer* renderer, const SDL_Rect* rect), (renderer, rect)) \
  X(int, SDL_RenderFillRectF, (SDL_Renderer* renderer, const SDL_FRect* rect), (renderer, rect)) \
  X(int, SDL_RenderFillRects, (SDL_Renderer* renderer, const SDL_Rect* rects, int count), (renderer, rects, count)) \
  X(int, SDL_RenderFillRectsF, (SDL_Renderer* renderer, const SDL_FRect* rects, int count), (renderer, rects, \
    count)) \
  X(int, SDL_RenderFlush, (SDL_Renderer* renderer), (renderer)) \
  X(int, SDL_RenderGeometry, (SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Vertex* vertices, \
    int num_vertices, const int* indices, int num_indices), (renderer, texture, vertices, num_vertices, indices, \
    num_indices)) \
  X(int, SDL_RenderGeometryRaw, (SDL_Renderer* renderer, SDL_Texture* texture, const float* xy, int xy_stride, \
    const SDL_Color* color, int color_stride, const float* uv, int uv_stride, int num_vertices, \
    const void* indices, int num_indices, int size_indices), (renderer, texture, xy, xy_stride, color, \
    color_stride, uv, uv_stride, num_vertices, indices, num_indices, size_indices)) \
  X(void, SDL_RenderGetClipRect, (SDL_Renderer* renderer, SDL_Rect* rect), (renderer, rect)) \
  X(SDL_bool, SDL_RenderGetIntegerScale, (SDL_Renderer* renderer), (renderer)) \
  X(void, SDL_RenderGetLogicalSize, (SDL_Renderer* renderer, int* w, int* h), (renderer, w, h)) \
  X(void*, SDL_RenderGetMetalCommandEncoder, (SDL_Renderer* renderer), (renderer)) \
  X(void*, SDL_RenderGetMetalLayer, (SDL_Renderer* renderer), (renderer)) \
  X(void, SDL_RenderGetScale, (SDL_Renderer* renderer, float* scaleX, float* scaleY), (renderer, scaleX, scaleY)) \
  X(void, SDL_RenderGetViewport, (SDL_Renderer* renderer, SDL_Rect* rect), (renderer, rect)) \
  X(SDL_Window*, SDL_RenderGetWindow, (SDL_Renderer* renderer), (renderer)) \
  X(SDL_bool, SDL_RenderIsClipEnabled, (SDL_Renderer* renderer), (renderer)) \
  X(void, SDL_RenderLogicalToWindow, (SDL_Renderer* renderer, float logicalX, float logicalY, int* windowX, \
    int* windowY), (renderer, logicalX, logicalY, windowX, windowY)) \
  X(void, SDL_RenderPresent, (SDL_Renderer* renderer), (renderer)) \
  X(int, SDL_RenderReadPixels, (SDL_Renderer* renderer, const SDL_Rect* rect, Uint32 format, void* pixels, \
    int pitch), (renderer, rect, format, pixels, pitch)) \
  X(int, SDL_RenderSetClipRect, (SDL_Renderer* renderer, const SDL_Rect* rect), (renderer, rect)) \
  X(int, SDL_RenderSetIntegerScale, (SDL_Renderer* renderer, SDL_bool enable), (renderer, enable)) \
  X(int, SDL_RenderSetLogicalSize, (SDL_Renderer* renderer, int w, int h), (renderer, w, h)) \
  X(int, SDL_RenderSetScale, (SDL_Renderer* renderer, float scaleX, float scaleY), (renderer, scaleX, scaleY)) \
  X(int, SDL_RenderSetVSync, (SDL_Renderer* renderer, int vsync), (renderer, vsync)) \
  X(int, SDL_RenderSetViewport, (SDL_Renderer* renderer, const SDL_Rect* rect), (renderer, rect)) \
  X(SDL_bool, SDL_RenderTargetSupported, (SDL_Renderer* renderer), (renderer)) \
  X(void, SDL_RenderWindowToLogical, (SDL_Renderer* renderer, int windowX, int windowY, float* logicalX, \
    float* logicalY), (renderer, windowX, windowY, logicalX, logicalY)) \
  X(int, SDL_SetClipboardText, (const char* text), (text)) \
  X(SDL_bool, SDL_SetHint, (const char* name, const char* value), (name, value)) \
  X(int, SDL_SetRenderDrawBlendMode, (SDL_Renderer* renderer, SDL_BlendMode blendMode), (renderer, blendMode)) \
  X(int, SDL_SetRenderDrawColor, (SDL_Renderer* renderer, Uint8 r, Uint8 g, Uint8 b, Uint8 a), (renderer, r, g, b, \
    a)) \
  X(int, SDL_SetRenderTarget, (SDL_Renderer* renderer, SDL_Texture* texture), (renderer, texture)) \
  X(void, SDL_SetTextInputRect, (const SDL_Rect* rect), (rect)) \
  X(int, SDL_SetTextureAlphaMod, (SDL_Texture* texture, Uint8 alpha), (texture, alpha)) \
  X(int, SDL_SetTextureBlendMode, (SDL_Texture* texture, SDL_BlendMode blendMode), (texture, blendMode)) \
  X(int, SDL_SetTextureColorMod, (SDL_Texture* texture, Uint8 r, Uint8 g, Uint8 b), (texture, r, g, b)) \
  X(int, SDL_SetTextureScaleMode, (SDL_Texture* texture, SDL_ScaleMode scaleMode), (texture, scaleMode)) \
  X(int, SDL_SetTextureUserData, (SDL_Texture* texture, void* userdata), (texture, userdata)) \
  X(void, SDL_StartTextInput, (), ()) \
  X(void, SDL_StopTextInput, (), ()) \
  X(void, SDL_UnlockTexture, (SDL_Texture* texture), (texture)) \
  X(int, SDL_UpdateNVTexture, (SDL_Texture* texture, const SDL_Rect* rect, const Uint8* Yplane, int Ypitch, \
    const Uint8* UVplane, int UVpitch), (texture, rect, Yplane, Ypitch, UVplane, UVpitch)) \
  X(int, SDL_UpdateTexture, (SDL_Texture* texture, const SDL_Rect* rect, const void* pixels, int pitch), (texture, \
    rect, pixels, pitch)) \
  X(int, SDL_UpdateWindowSurface, (SDL_Window* window), (window)) \
  X(int, SDL_UpdateWindowSurfaceRects, (SDL_Window* window, const SDL_Rect* rects, int numrects), (window, rects, \
    numrects)) \
  X(int, SDL_UpdateYUVTexture, (SDL_Texture* texture, const SDL_Rect* rect, const Uint8* Yplane, int Ypitch, \
    const Uint8* Uplane, int Upitch, const Uint8* Vplane, int Vpitch), (texture, rect, Yplane, Ypitch, Uplane, \
    Upitch, Vplane, Vpitch)) \
  X(void, SDL_free, (void* mem), (mem))

namespace hotshell::app {
namespace {

// [SECTION] The functions

// SDL2's library name on every desktop Linux; the version in it has stayed the same across SDL2.
constexpr const char* kLibrary = "libSDL2-2.0.so.0";

// Holds one function pointer per line of the list, named like the SDL function it stands for. A
// null slot after opening means the library does not have that function; the forwarders check for
// this before they call. The slots are filled in Functions and are handed out through a const
// reference, so code outside it cannot change them by accident.
struct Table {
// The line for SDL_Quit becomes decltype(&::SDL_Quit) SDL_Quit = nullptr; so the pointer's type
// comes from SDL's own header, not from the list. The leading :: is needed because the member has
// the same name as the global function, and the type must be taken from the function. The return
// type, parameters and arguments of the line are unused here.
#define HOTSHELL_SDL_SLOT(ret, name, params, args) decltype(&::name) name = nullptr;
  // The same list produces the slots, their lookup and the forwarders, so one added line extends
  // all three and they cannot drift apart.
  HOTSHELL_SDL_FUNCTIONS(HOTSHELL_SDL_SLOT)
#undef HOTSHELL_SDL_SLOT
};

// Tells Loaded that the table is complete. It is atomic because Loaded reads it without going
// through call_once, possibly while another thread is still opening the library. The opening code
// sets it last, after the slots have been filled.
std::atomic<bool> opened{false};

// [SECTION] Opening the library

// Every slot is filled at once, under call_once, so later calls (the audio thread's too) only
// read. Without the library the app cannot go on, as when the dynamic loader misses one at start.
const Table& Functions() {
  // Being a local static, the table lives until the process ends, so the reference returned below
  // stays valid for callers on any thread.
  static Table table;
  static std::once_flag once;
  // Threads that arrive during the first call wait here until the lambda has finished, and then
  // see its writes; none of them can get a half-filled table. Later calls pass with little more
  // than a check of the flag. The lambda needs no capture, since table has static storage. It must
  // not call an SDL function through a forwarder, as that would enter Functions again and wait on
  // the same flag.
  std::call_once(once, [] {
    // RTLD_NOW binds the library's own undefined functions at once, so a broken installation shows
    // up here and not at some later call in the middle of a frame. RTLD_LOCAL keeps SDL's names
    // out of the lookup of libraries loaded afterwards; they are reached through this handle. The
    // handle is not closed, because the slots point into the library for the rest of the run.
    void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      // dlerror describes the most recent dl failure and clears it when read, so it is asked for
      // straight after the failed dlopen, before another dl call can replace the text.
      std::fprintf(stderr, "hotshell: cannot open SDL: %s\n", dlerror());
      // _Exit leaves without running atexit handlers or static destructors. This can be reached
      // from whatever thread made the first SDL call, while others still use objects that those
      // destructors would take down. The message is already out, as stderr is not buffered by
      // default.
      std::_Exit(1);
    }
// For SDL_Quit this assigns table.SDL_Quit from dlsym(library, "SDL_Quit"); #name makes the
// string, so the slot and the looked-up name always agree. The search goes through the library's
// handle, not the global scope, because this program defines functions with the very same names:
// finding one of those would make a forwarder call itself without end. The cast is needed because
// dlsym returns void*.
#define HOTSHELL_SDL_RESOLVE(ret, name, params, args) \
  table.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));
    // A function the library lacks leaves null in its slot and is not reported at this point. An
    // SDL2 build without some newer renderer function therefore still opens, and the run ends only
    // if that function is really called.
    HOTSHELL_SDL_FUNCTIONS(HOTSHELL_SDL_RESOLVE)
#undef HOTSHELL_SDL_RESOLVE
    opened = true;
  });
  return table;
}

// Ends the process when a forwarder finds its slot null, naming the function so that the user can
// tell an unsuitable SDL build from an absent one. There is no general value to return in its
// place: the list has functions returning pointers, ints, flags and nothing. [[noreturn]] tells
// the compiler that the forwarder goes on to its call with a non-null pointer only.
[[noreturn]] void Missing(const char* name) {
  std::fprintf(stderr, "hotshell: %s has no function %s\n", kLibrary, name);
  std::_Exit(1);
}

}  // namespace

// The flag is tested first, so once the table is filled the loader is not asked. Otherwise
// RTLD_NOLOAD makes dlopen return a handle only if SDL is already in the process, for instance
// because another library brought it in, and null if not. It does not load anything, so asking the
// question in a headless run does not itself bring SDL in.
bool SdlLibrary::Loaded() { return opened || dlopen(kLibrary, RTLD_NOW | RTLD_NOLOAD) != nullptr; }

}  // namespace hotshell::app

extern "C" {
// Defines a real function under SDL's name. SDL_GetWindowSize(window, w, h) fetches its slot and
// ends in return f(window, w, h); the parentheses are part of args, so an entry with () becomes
// f(). The return also fits the void functions, since C++ lets a void function return a void
// expression. Whichever forwarder runs first pays for opening the library. A function with
// variable arguments cannot be listed, because its arguments could not be passed on by name.
#define HOTSHELL_SDL_FORWARD(ret, name, params, args)             \
  ret name params {                                               \
    const auto f = hotshell::app::Functions().name;               \
    if (!f) hotshell::app::Missing(#name);                        \
    return f args;                                                \
  }
// The expansion stands outside the namespace and inside extern "C" so that the definitions have
// the global, unmangled names that callers compiled against SDL.h link to. Code such as the ImGui
// backend thus needs no change to go through the table.
HOTSHELL_SDL_FUNCTIONS(HOTSHELL_SDL_FORWARD)
#undef HOTSHELL_SDL_FORWARD
}
