#pragma once
// The debugger output channel: texts go to the system log at debug priority (journald shows
// them), the closest Linux counterpart of a machine-wide debug channel.

// Sends one text unchanged (no line end is added).
void OutputDebugStringW(const wchar_t* text);
