#pragma once

class QAbstractButton;
class QWidget;

// Enter saves and Escape cancels in an editor panel. The keys reach the panel when its edits leave
// them unused; the panel then presses `save` or `cancel`, each only while it is enabled (not while
// a save is under way). Enter on a focused button of the panel presses that button instead.
namespace EditorKeys {

void install(QWidget *panel, QAbstractButton *save, QAbstractButton *cancel);

} // namespace EditorKeys
