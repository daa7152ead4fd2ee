// bare_window: the reference that scripts/measure-window sets trovik's window
// beside. A bare SDL2 + Dear ImGui + OpenGL 3 window of the bar's size, set
// up as the shell sets up its window (a GL 3.0 core context, no swap
// interval, ImGui's dark style) but with ImGui's built-in font and one line
// of text, paced as trovik paces an idle bar: it sleeps until an event or the
// next 33 ms repaint, and never spins. SIGTERM or closing the window ends it.
//
// usage: bare_window [WIDTHxHEIGHT]  (the window's inner size in pixels; the
// bar's 680x30 by default). A reference for a taller trovik window must be as
// tall: GL keeps framebuffers of the window's size.

#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <GL/gl.h>

#include <charconv>
#include <cstdio>
#include <string_view>

namespace {

constexpr Uint32 kRepaintMs = 33;

struct Size {
  int width = 680;
  int height = 30;
};

// "WIDTHxHEIGHT", each from 1 to 16384.
bool parse_size(std::string_view text, Size& size) {
  const std::size_t x = text.find('x');
  if (x == std::string_view::npos) return false;
  const auto number = [](std::string_view part, int& out) {
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), out);
    return ec == std::errc() && end == part.data() + part.size() && out >= 1 && out <= 16384;
  };
  return number(text.substr(0, x), size.width) && number(text.substr(x + 1), size.height);
}

}  // namespace

int main(int argc, char** argv) {
  Size size;
  if (argc > 2 || (argc == 2 && !parse_size(argv[1], size))) {
    std::fprintf(stderr, "usage: bare_window [WIDTHxHEIGHT]\n");
    return 2;
  }
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::fprintf(stderr, "bare_window: SDL: %s\n", SDL_GetError());
    return 1;
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  SDL_Window* window = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.width, size.height,
                                        SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP);
  if (window == nullptr) {
    std::fprintf(stderr, "bare_window: window: %s\n", SDL_GetError());
    return 1;
  }
  SDL_GLContext gl = SDL_GL_CreateContext(window);
  if (gl == nullptr) {
    std::fprintf(stderr, "bare_window: OpenGL: %s\n", SDL_GetError());
    return 1;
  }
  SDL_GL_MakeCurrent(window, gl);
  SDL_GL_SetSwapInterval(0);

  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  ImGui::StyleColorsDark();
  ImGui_ImplSDL2_InitForOpenGL(window, gl);
  ImGui_ImplOpenGL3_Init("#version 130");

  bool running = true;
  Uint32 next = SDL_GetTicks();
  while (running) {
    // Sleep until an event or the repaint deadline.
    SDL_Event event;
    const Uint32 now = SDL_GetTicks();
    const int timeout = SDL_TICKS_PASSED(now, next) ? 0 : static_cast<int>(next - now);
    bool input = false;
    if (SDL_WaitEventTimeout(&event, timeout) != 0) {
      input = true;
      do {
        ImGui_ImplSDL2_ProcessEvent(&event);
        if (event.type == SDL_QUIT) running = false;
      } while (SDL_PollEvent(&event) != 0);
    }
    if (!running) break;
    // Input is drawn at once, as in the shell.
    if (!input && !SDL_TICKS_PASSED(SDL_GetTicks(), next)) continue;
    next = SDL_GetTicks() + kRepaintMs;

    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    ImGui::Begin("bare", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ImGui::TextUnformatted("a bare SDL2 + Dear ImGui + OpenGL 3 window");
    ImGui::End();
    ImGui::Render();

    int width = 0;
    int height = 0;
    SDL_GL_GetDrawableSize(window, &width, &height);
    glViewport(0, 0, width, height);
    glClearColor(0.1F, 0.1F, 0.1F, 1.0F);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    SDL_GL_SwapWindow(window);
  }

  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  SDL_GL_DeleteContext(gl);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
