// The program's icon (a printer), drawn at any size.
#pragma once

#include <QIcon>

namespace qtlloader {

QIcon AppIcon();

}  // namespace qtlloader
