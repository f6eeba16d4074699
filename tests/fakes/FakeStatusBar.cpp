#include "FakeStatusBar.h"

#include "components/statusbar/StatusText.h"

FakeStatusBar::FakeStatusBar() { modMain::setStatusBar(this); }

FakeStatusBar::~FakeStatusBar() { modMain::setStatusBar(nullptr); }
