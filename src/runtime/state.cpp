#include "runtime/state.h"

namespace trelvane {

ModuleState state;

}  // namespace trelvane
