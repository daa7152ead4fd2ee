// Making and ending the main window, its GL context, ImGui and the fonts.

#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "src/gui/frame_setup.h"
#include "src/gui/shell_impl.h"
#include "src/platform/heap.h"

namespace trovik::detail {

namespace {

std::string sdl_error(std::string_view what) { return std::string(what) + ": " + SDL_GetError(); }

// Mesa's software rasteriser (llvmpipe, where there is no GPU: virtual
// machines, remote desktops) shares each frame out among a thread per core.
// A bar a few hundred pixels in size gains nothing from that and pays for
// waking every one of those threads at every frame, which is most of an idle
// bar's cost there: asked for none, it draws on the thread that asks. The
// driver reads the setting when the window's GL is set up, so it is set for
// that span only, and programs the bar starts later keep the default; a value
// the person set is theirs. Other drivers ignore it. This runs before the
// application starts any thread, as changing the environment requires.
class NoRasteriserThreads {
 public:
  NoRasteriserThreads() : set_(std::getenv(kName) == nullptr && ::setenv(kName, "0", 0) == 0) {}
  NoRasteriserThreads(const NoRasteriserThreads&) = delete;
  NoRasteriserThreads& operator=(const NoRasteriserThreads&) = delete;
  ~NoRasteriserThreads() {
    if (set_) ::unsetenv(kName);
  }

 private:
  static constexpr const char* kName = "LP_NUM_THREADS";
  bool set_;
};

}  // namespace

std::expected<void, std::string> Shell::open(std::string_view app_name, const WindowDescription& description) {
  SDL_SetHint(SDL_HINT_APP_NAME, std::string(app_name).c_str());
  // A click on an unfocused window reaches the window (the bar's drag).
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // A bar that stays open all day must not keep the screen awake, nor turn
  // off the desktop's compositor as SDL does for games.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return std::unexpected(sdl_error("SDL"));
  sdl_ = true;
  SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
  const Uint32 wake_event = SDL_RegisterEvents(1);
  if (wake_event == static_cast<Uint32>(-1)) return std::unexpected(sdl_error("SDL events"));
  wake_ = std::make_shared<WakeSignal>(wake_event);

  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);

  const NoRasteriserThreads no_rasteriser_threads;
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
  if (description.resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (!description.decorations) flags |= SDL_WINDOW_BORDERLESS;
  if (description.always_on_top) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
  const int width = std::max(1, to_pixels(description.inner_size.x, 1));
  const int height = std::max(1, to_pixels(description.inner_size.y, 1));
  window_ = SDL_CreateWindow(description.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                             height, flags);
  if (window_ == nullptr) return std::unexpected(sdl_error("window"));
  if (description.min_inner_size)
    SDL_SetWindowMinimumSize(window_, std::max(1, to_pixels(description.min_inner_size->x, 1)),
                             std::max(1, to_pixels(description.min_inner_size->y, 1)));
  if (description.icon && description.icon->valid()) {
    auto& icon = *description.icon;
    SDL_Surface* surface = nullptr;
    if (icon.width <= 4096 && icon.height <= 4096) {
      const int w = static_cast<int>(icon.width);
      const int h = static_cast<int>(icon.height);
      // SDL only reads the pixels: the surface is freed before the icon.
      surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(icon.pixels.data()), w, h, 32, w * 4,
                                                   SDL_PIXELFORMAT_RGBA32);
    }
    if (surface != nullptr) {
      SDL_SetWindowIcon(window_, surface);
      SDL_FreeSurface(surface);
    }
  }

  gl_ = SDL_GL_CreateContext(window_);
  if (gl_ == nullptr) return std::unexpected(sdl_error("OpenGL"));
  SDL_GL_MakeCurrent(window_, gl_);
  // Pacing is the loop's: a swap that waits for the display would stall every
  // extra window's swap too.
  SDL_GL_SetSwapInterval(0);
  gl_alive_ = std::make_shared<const int>(0);

  IMGUI_CHECKVERSION();
  atlas_ = std::make_unique<ImFontAtlas>();
  imgui_ = create_imgui_context(atlas_.get());
  if (!ImGui_ImplSDL2_InitForOpenGL(window_, gl_)) return std::unexpected(std::string("ImGui: SDL backend"));
  if (!ImGui_ImplOpenGL3_Init("#version 130")) {
    ImGui_ImplSDL2_Shutdown();
    return std::unexpected(std::string("ImGui: OpenGL 3 backend"));
  }
  backends_ = true;

  gui_ = std::unique_ptr<GuiContext>(new GuiContext());
  fonts_ = std::make_unique<FontSet>(description.fonts);
  // Our fonts are rasterised once, when the loop starts, at the zoom the
  // application object set while it was made; until then the atlas holds
  // only ImGui's small built-in font.
  ImGui_ImplOpenGL3_CreateDeviceObjects();
  atlas_->ClearTexData();  // the GPU has it now
  extras_ = std::make_unique<ExtraWindows>(gl_, imgui_, atlas_.get());

  gui_->window_ = window_;
  gui_->imgui_ = imgui_;
  gui_->fonts_ = fonts_.get();
  gui_->extras_ = extras_.get();
  gui_->keys_ = &keys_;
  gui_->wake_ = wake_;
  gui_->gl_alive_ = gl_alive_;
  return {};
}

void Shell::close() {
  if (imgui_ != nullptr) ImGui::SetCurrentContext(imgui_);
  if (window_ != nullptr && gl_ != nullptr) SDL_GL_MakeCurrent(window_, gl_);
  extras_.reset();
  font_texture_.release();
  if (backends_) {
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    backends_ = false;
  }
  if (imgui_ != nullptr) ImGui::DestroyContext(std::exchange(imgui_, nullptr));
  atlas_.reset();
  gl_alive_.reset();  // textures still held by someone let the GL be
  if (gl_ != nullptr) SDL_GL_DeleteContext(std::exchange(gl_, nullptr));
  if (window_ != nullptr) SDL_DestroyWindow(std::exchange(window_, nullptr));
  if (wake_) wake_->close();
  if (sdl_) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    if (SDL_WasInit(0) == 0) SDL_Quit();
    sdl_ = false;
  }
}

float Shell::raster_scale() const {
  int w = 0;
  int drawable_w = 0;
  SDL_GetWindowSize(window_, &w, nullptr);
  SDL_GL_GetDrawableSize(window_, &drawable_w, nullptr);
  const float density = w > 0 && drawable_w > 0 ? static_cast<float>(drawable_w) / static_cast<float>(w) : 1.0F;
  return gui_->zoom_ * density;
}

void Shell::build_fonts() {
  fonts_scale_ = raster_scale();
  fonts_->build(*atlas_, fonts_scale_);
}

bool Shell::fonts_stale() const { return std::abs(raster_scale() - fonts_scale_) > 1e-3F; }

// After a zoom change, between frames: sharp glyphs at the new scale.
void Shell::rebuild_fonts() {
  build_fonts();
  // The backend's texture held ImGui's built-in font; ours holds the atlas.
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  font_texture_.upload(*atlas_);
  atlas_->ClearTexData();
  platform::release_free_heap();
}

}  // namespace trovik::detail
