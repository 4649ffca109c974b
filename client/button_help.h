#pragma once
// The hover help of every skinned button of the client: the view's bar, the
// key panel and the playback panel. Each text is both its key in section
// "TOOLTIP" of the language file and the default shown when the file lacks it.
//
// Plain data, no Qt: the view translates what this returns and adds the
// button's keyboard shortcut.

#include <string>
#include <string_view>

namespace button_help {

// The help of button `id`; empty for an id that is no button of ours. The
// playback panel's keys are named by what they make a recorder of
// `recorderKind` do, since some kinds take the same key for another step.
std::u16string_view HelpText(int id, int recorderKind);

// The tooltip of a button: its (translated) help, then its shortcut in
// brackets when it has one (label empty: none).
std::u16string ToolTip(std::u16string_view help, std::string_view shortcutLabel);

}  // namespace button_help
