// The deep-link service: the launch links taken from the command line, and
// a DeepLinkEvent for each batch of links a second launch hands over.
#pragma once

#include <memory>

#include "shell/app/service.h"

namespace shell {

std::unique_ptr<Service> deep_link_service();

}  // namespace shell
