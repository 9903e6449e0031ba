#include "shell/AcqPages.h"

std::shared_ptr<EditorPages> makeAcqPages(UserControl1& control) {
    return std::make_shared<AcqPages>(control);
}
