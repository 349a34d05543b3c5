#include "NepInstaller/NewWizPage.h"

namespace {
constexpr COLORREF kPageBackground = RGB(255, 255, 255);
constexpr COLORREF kPageText = RGB(0, 0, 0);
}  // namespace

CNewWizPage::CNewWizPage(UINT templateId) : CDialog(templateId), m_nTemplateID(templateId) {}

CNewWizPage::~CNewWizPage() { m_WhiteBrush.DeleteObject(); }

BOOL CNewWizPage::OnInitDialog() {
  CDialog::OnInitDialog();
  m_WhiteBrush.CreateSolidBrush(kPageBackground);
  OnCtlColor();
  return TRUE;
}

void CNewWizPage::OnCtlColor() {
  // The page's background, its static texts, buttons, check boxes, list boxes and edit controls
  // all take the white brush, so a page reads as one white sheet beside its picture.
  SetCtlColors(kPageText, m_WhiteBrush.GetColor());
}
