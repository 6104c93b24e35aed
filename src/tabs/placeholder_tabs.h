#pragma once

#include "tab.h"

// Tabs whose forms are not built yet: empty frames that already keep the tab contract.
class ConvertTab : public Tab
{
    Q_OBJECT
public:
    using Tab::Tab;
};

class PhotosTab : public Tab
{
    Q_OBJECT
public:
    using Tab::Tab;
};
