#include "FakeStatusBar.h"

#include "base/modMain.h"

FakeStatusBar::FakeStatusBar() { modMain::setStatusBar(this); }

FakeStatusBar::~FakeStatusBar() { modMain::setStatusBar(nullptr); }
