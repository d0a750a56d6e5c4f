// The process-wide objects of the host bound to symbols ("tev" and the patcher opener).
#pragma once

namespace headless {

void apps_bind();

}  // namespace headless
