// The program object: runs the main dialog; the program ends with it.
#pragma once

namespace qtlloader {

class CQTLLoaderApp {
  public:
    // Shows the main dialog modally and returns the program's exit code once
    // it has ended ("Exit", the close box or Escape).
    int InitInstance();
};

}  // namespace qtlloader
