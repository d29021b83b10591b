/*
 * Ties the kind table to the enumeration and the variant at compile time, builds a kind's zero
 * value, and turns a value into a routine.
 */
#include "engine/value.h"

#include <utility>

namespace hotshell {

// Each kind's rows agree with the enumeration, and every alternative has its kind.
static_assert([] {
  for (size_t i = 0; i < kValueKinds.size(); ++i)
    if (static_cast<size_t>(kValueKinds[i].kind) != i) return false;
  return true;
}());
static_assert([] {
  for (size_t alternative = 0; alternative < std::variant_size_v<Value>; ++alternative) {
    bool found = false;
    for (const ValueKindInfo& k : kValueKinds) found = found || k.alternative == alternative;
    if (!found) return false;
  }
  return true;
}());

namespace {
template <size_t... I>
Value DefaultAlternative(size_t alternative, std::index_sequence<I...>) {
  // The fold stops at the first matching index, so one emplace runs and value-initializes that
  // alternative: Enum shares int64_t with Int and gives 0.
  Value out;
  (void)((alternative == I && (out.emplace<I>(), true)) || ...);
  return out;
}
}  // namespace

Value ZeroValue(ValueKind kind) {
  const ValueKindInfo& info = KindInfo(kind);
  if (!info.data) return {};
  return DefaultAlternative(info.alternative, std::make_index_sequence<std::variant_size_v<Value>>{});
}

Routine Function::ToRoutine() const { throw ReflectionError("this function cannot run as a routine"); }

Routine ValueTraits<Routine>::From(const Value& v) {
  if (std::holds_alternative<std::monostate>(v)) return {};
  if (const auto* box = std::get_if<std::shared_ptr<PendingRoutine>>(&v); box && *box) {
    // Copies of a value share one box, so the flag set here makes a second start through any copy
    // throw instead of getting a moved-from routine.
    if ((*box)->started) throw ReflectionError("this routine has been started already");
    (*box)->started = true;
    return std::move((*box)->routine);
  }
  if (const auto* fn = std::get_if<std::shared_ptr<Function>>(&v); fn && *fn) return (*fn)->ToRoutine();
  throw ReflectionError("expected a routine");
}

}  // namespace hotshell
