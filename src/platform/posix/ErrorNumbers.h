#pragma once

namespace platform {

int ToSocketErrorNumber(int posixError);

}  // namespace platform
