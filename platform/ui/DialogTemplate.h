#pragma once
// Dialog templates: a dialog's caption, size, font, styles and controls in dialog units, as the
// program's resource files describe them. The program registers its templates by id; the dialog
// layer builds a dialog from the template of its id. No toolkit.

#include <string>
#include <vector>

#include "platform/ui/DialogStyles.h"

// The kinds of control a template holds (the window classes of the templates).
enum class ControlKind {
  Static,       // text, bitmap picture (SS_BITMAP) or etched frame (SS_ETCHEDFRAME), by its style
  Button,       // push button or check box, by its BS_ style
  ListView,     // list view (report mode)
  ListBox,      // list box
  ProgressBar,  // progress bar
  RichEdit,     // rich-edit control (multi-line text with formats)
};

// Id of a control that the dialog code never addresses (IDC_STATIC).
constexpr int IDC_STATIC = -1;

struct DialogControl {
  int Id = IDC_STATIC;
  ControlKind Kind = ControlKind::Static;
  std::wstring Text;  // caption; for a bitmap picture none
  int X = 0;          // position and size in dialog units
  int Y = 0;
  int Cx = 0;
  int Cy = 0;
  DWORD Style = 0;  // WS_ and the control's own styles; WS_VISIBLE must be given to be shown
  DWORD ExStyle = 0;
  UINT ImageId = 0;  // bitmap resource of a picture (SS_BITMAP)
};

struct DialogTemplate {
  UINT Id = 0;
  std::wstring Caption;
  int Cx = 0;  // client size in dialog units
  int Cy = 0;
  std::wstring FontFace = L"MS Shell Dlg";
  int FontPoints = 8;
  DWORD Style = 0;  // WS_POPUP / WS_CHILD, WS_CAPTION, WS_SYSMENU, DS_MODALFRAME, WS_VISIBLE, WS_DISABLED
  DWORD ExStyle = 0;
  std::vector<DialogControl> Controls;  // in tab order
};

// Registers a template under its Id (a later registration of the same id replaces it). The
// template must live as long as the program (a namespace-scope constant).
void RegisterDialogTemplate(const DialogTemplate& dialogTemplate);
// The template registered under id, or null.
const DialogTemplate* FindDialogTemplate(UINT id);

// Registers a template during static initialisation: one object per template, next to it.
//   const DialogTemplate kDialog130 = {...};
//   const DialogTemplateResource kDialog130Resource(kDialog130);
class DialogTemplateResource {
 public:
  explicit DialogTemplateResource(const DialogTemplate& dialogTemplate) { RegisterDialogTemplate(dialogTemplate); }
};
