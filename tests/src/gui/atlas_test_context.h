#pragma once
// A test whose ImGui context draws with an atlas of its own: fonts and baked
// shapes are built into it without a window or a GL context.

#include <gtest/gtest.h>
#include <imgui.h>

namespace trovik {

class AtlasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = ImGui::CreateContext(&atlas_);
    ImGui::SetCurrentContext(context_);
  }
  void TearDown() override { ImGui::DestroyContext(context_); }

  ImFontAtlas atlas_;
  ImGuiContext* context_ = nullptr;
};

}  // namespace trovik
