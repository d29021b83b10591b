/*
 * Numbers objects from 1 upward and tells Refs when one dies.
 */
#include "engine/object.h"

namespace hotshell {
namespace {
int64_t g_nextInstanceId = 1;
}

Object::Object() : _id(g_nextInstanceId++), _life(std::make_shared<Life>()) {}

Object::~Object() { _life->alive = false; }

}  // namespace hotshell
