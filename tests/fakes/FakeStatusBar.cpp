#include "FakeStatusBar.h"

#include "app/modMain.h"

FakeStatusBar::FakeStatusBar() { modMain::setStatusBar(this); }

FakeStatusBar::~FakeStatusBar() { modMain::setStatusBar(nullptr); }
