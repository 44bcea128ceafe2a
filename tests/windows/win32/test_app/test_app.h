#pragma once
// What the GDI test app library shows the tests: window properties on the engine's view, and
// the messages it answers.

#include <windows.h>

namespace nelvik::wintest {

// Frames the app has drawn.
inline constexpr const wchar_t* kFramesProperty = L"NelvikTestFrames";
// 1 when the main window was hidden at the first frame, 2 when it was visible (0: no frame yet).
inline constexpr const wchar_t* kFirstFrameProperty = L"NelvikTestFirstFrameMainVisible";
// WM_FONTCHANGE messages the view received.
inline constexpr const wchar_t* kFontChangesProperty = L"NelvikTestFontChanges";

// A top-level message that the app ends with kHandledResult, before the main window sees it.
inline constexpr UINT kHandledTopLevelMessage = WM_APP + 0x42;
inline constexpr LRESULT kHandledResult = 0x4242;

} // namespace nelvik::wintest
