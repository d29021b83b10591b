// [SECTION] Parsing and checking the JSON form
// [SECTION] Field values from JSON
// [SECTION] Building objects, resolving references, activating
#include "engine/scene_loader.h"

#include <algorithm>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/registry.h"
#include "engine/texture.h"
#include "services/fs.h"
#include "services/json/document_reader.h"

namespace hotshell {

using TextureCache = std::map<std::string, std::shared_ptr<Texture2D>>;

// Held behind a pointer, so a const Template still lets the loader add to `textures`: a file
// loaded for one instance is found there by the next. Pending fields point into `objects` while a
// build runs, so it must not change until ResolveFields is done.
struct Template::Data {
  nlohmann::json objects;  // array of object descriptions
  TextureCache textures;   // of in-place sprites, by path
};

Template::Template() : _data(std::make_unique<Data>()) {}
// Defaulted here rather than in the class, because destroying the unique_ptr needs the complete
// Data.
Template::~Template() = default;

const std::string& Template::rootName() const {
  static const std::string none;
  // empty() holds for the null value of a fresh Template as well as for an empty array. The result
  // is a reference, so the empty name has to be a static.
  if (_data->objects.empty()) return none;
  // On a const document, operator[] requires the member to exist and inserts nothing; CheckObject
  // has made sure that each object has a string name.
  return _data->objects[0]["name"].get_ref<const std::string&>();
}

int Template::rootCount() const { return static_cast<int>(_data->objects.size()); }

// Walks each object before its children and lists a path once, at its first appearance. The walk
// goes by shape alone and does not look up field types: a field whose value is an object with a
// string "texture" counts, whether or not the field turns out to hold a sprite.
std::vector<std::string> Template::TexturePaths() const {
  std::vector<std::string> paths;
  // Parse has checked the shape (and the depth) of what is walked here.
  std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& o) {
    if (const auto cs = o.find("components"); cs != o.end())
      for (const auto& c : *cs)
        if (const auto fs = c.find("fields"); fs != c.end())
          for (const auto& f : *fs)
            if (const auto t = f.is_object() ? f.find("texture") : f.end(); t != f.end() && t->is_string() &&
                                                                            std::find(paths.begin(), paths.end(), *t) == paths.end())
              paths.push_back(t->get<std::string>());
    if (const auto ch = o.find("children"); ch != o.end())
      for (const auto& child : *ch) walk(child);
  };
  for (const auto& o : _data->objects) walk(o);
  return paths;
}

void Template::ProvideTexture(const std::string& path, std::shared_ptr<Texture2D> texture) {
  // A null texture is dropped, so the path keeps what it had, or is looked up below the resources
  // when a sprite needs it. A second texture for the same path replaces the first.
  if (texture) _data->textures[path] = std::move(texture);
}

namespace {

// [SECTION] Parsing and checking the JSON form

using Document = json::DocumentReader<TemplateError>;
using json::ElementPath;
using json::MemberPath;

// Templates come from downloaded archives: a few kilobytes can nest children tens of thousands
// deep, which would run the checking and building walks off the stack. Real object trees are a
// few dozen levels deep.
constexpr int kMaxDepth = 512;

// Checks one object and, by recursion, its children. Fail has to leave by an exception, since the
// lines after each check use the value as if it had passed. Builder in turn reads names, types and
// flags without checking them again, so a member it comes to rely on needs its check here. `ids`
// is shared by the whole template.
void CheckObject(const nlohmann::json& o, const Document& doc, const std::string& at, std::map<int64_t, std::string>& ids,
                 int depth = 1) {
  // Roots count as depth 1, so 512 levels pass and the 513th fails. The test comes before the
  // recursion goes deeper, which bounds the stack. The message names "objects" because `at` has
  // 512 nested steps in it by then.
  if (depth > kMaxDepth) doc.Fail("objects", "children nested deeper than " + std::to_string(kMaxDepth) + " levels");
  if (!o.is_object()) doc.Fail(at, "expected an object");
  // Objects and components share one set of ids, since a "ref" does not say which of the two it
  // means. An id is optional; without one the holder cannot be referred to.
  auto checkId = [&](const nlohmann::json& holder, const std::string& where) {
    auto id = holder.find("id");
    if (id == holder.end()) return;
    // Zero is refused because {"ref": 0} stands for no object. The type test must come first: get
    // would throw the JSON library's own error, without the member's path.
    if (!id->is_number_integer() || id->get<int64_t>() <= 0) doc.Fail(MemberPath(where, "id"), "expected a positive integer");
    if (!ids.emplace(id->get<int64_t>(), where).second) doc.Fail(MemberPath(where, "id"), "duplicate id");
  };
  checkId(o, at);
  auto name = o.find("name");
  if (name == o.end() || !name->is_string()) doc.Fail(MemberPath(at, "name"), "expected a string");
  // Builder reads these flags with value(), which supplies a default for a missing member but
  // throws on one of the wrong type.
  for (const char* flag : {"active", "ui"}) {
    auto f = o.find(flag);
    if (f != o.end() && !f->is_boolean()) doc.Fail(MemberPath(at, flag), "expected a boolean");
  }
  if (auto f = o.find("layer"); f != o.end() && !(f->is_number_integer() && f->get<int>() >= 0 && f->get<int>() < 32))
    doc.Fail(MemberPath(at, "layer"), "expected an integer from 0 to 31");
  if (auto f = o.find("tag"); f != o.end() && !f->is_string()) doc.Fail(MemberPath(at, "tag"), "expected a string");
  if (auto cs = o.find("components"); cs != o.end()) {
    if (!cs->is_array()) doc.Fail(MemberPath(at, "components"), "expected an array");
    for (size_t i = 0; i < cs->size(); ++i) {
      const auto& c = (*cs)[i];
      const std::string where = ElementPath(MemberPath(at, "components"), i);
      if (!c.is_object()) doc.Fail(where, "expected an object");
      auto type = c.find("type");
      if (type == c.end() || !type->is_string()) doc.Fail(MemberPath(where, "type"), "expected a string");
      if (auto f = c.find("fields"); f != c.end() && !f->is_object()) doc.Fail(MemberPath(where, "fields"), "expected an object");
      if (auto f = c.find("enabled"); f != c.end() && !f->is_boolean()) doc.Fail(MemberPath(where, "enabled"), "expected a boolean");
      checkId(c, where);
    }
  }
  if (auto ch = o.find("children"); ch != o.end()) {
    if (!ch->is_array()) doc.Fail(MemberPath(at, "children"), "expected an array");
    for (size_t i = 0; i < ch->size(); ++i)
      CheckObject((*ch)[i], doc, ElementPath(MemberPath(at, "children"), i), ids, depth + 1);
  }
}


// [SECTION] Field values from JSON

float Number(const nlohmann::json& v, const std::string& what) {
  if (!v.is_number()) throw ReflectionError("expected " + what);
  // Integers are accepted too and are rounded to float precision: 16777217 becomes 16777216.
  return v.get<float>();
}

// The result has exactly `count` elements, which is why callers index it without checking.
std::vector<float> Numbers(const nlohmann::json& v, size_t count) {
  if (!v.is_array() || v.size() != count)
    throw ReflectionError("expected an array of " + std::to_string(count) + " numbers");
  std::vector<float> out;
  for (const auto& n : v) out.push_back(Number(n, "numbers"));
  return out;
}

// Converts by the field's kind, not by the JSON value's own type. Errors carry no location;
// ResolveFields adds the member path when it catches them. `objects` must already hold the whole
// build, or a reference to a later object would fail as unknown.
Value ToFieldValue(const FieldInfo& field, const nlohmann::json& v, const std::map<int64_t, Object*>& objects) {
  switch (field.kind) {
    case ValueKind::Bool:
      if (!v.is_boolean()) throw ReflectionError("expected a boolean");
      return v.get<bool>();
    case ValueKind::Int:
      if (!v.is_number_integer()) throw ReflectionError("expected an integer");
      return v.get<int64_t>();
    case ValueKind::Enum: {
      // A number is passed on without a lookup, so it works for an enum the registry does not
      // know. A name needs the registered enum and an exact match; an unregistered enum and an
      // unknown name end in the same error.
      if (v.is_number_integer()) return v.get<int64_t>();
      if (v.is_string()) {
        if (const EnumInfo* e = Registry::Main().FindEnum(field.typeName))
          for (const auto& [name, value] : e->values)
            if (name == v.get<std::string>()) return value;
        throw ReflectionError("unknown value \"" + v.get<std::string>() + "\" of " + field.typeName);
      }
      throw ReflectionError("expected an enum value name or number");
    }
    // The value passes through float before it is widened, so 0.1 arrives as about 0.100000001.
    case ValueKind::Float: return static_cast<double>(Number(v, "a number"));
    case ValueKind::String:
      if (!v.is_string()) throw ReflectionError("expected a string");
      return v.get<std::string>();
    case ValueKind::Vector2: {
      auto n = Numbers(v, 2);
      return Vector2{n[0], n[1]};
    }
    case ValueKind::Vector3: {
      auto n = Numbers(v, 3);
      return Vector3{n[0], n[1], n[2]};
    }
    case ValueKind::Vector4: {
      auto n = Numbers(v, 4);
      return Vector4{n[0], n[1], n[2], n[3]};
    }
    case ValueKind::Quaternion: {
      // Only the length tells the two forms apart: three numbers are angles, four are the
      // components. Other lengths fall through to Numbers(v, 4), whose message mentions four
      // numbers only.
      if (v.is_array() && v.size() == 3) {  // Euler angles in degrees
        auto n = Numbers(v, 3);
        return Quaternion::Euler(n[0], n[1], n[2]);
      }
      auto n = Numbers(v, 4);
      return Quaternion{n[0], n[1], n[2], n[3]};
    }
    case ValueKind::Color: {
      // Three numbers give an opaque colour, with alpha 1; any other length must be four.
      if (v.is_array() && v.size() == 3) {
        auto n = Numbers(v, 3);
        return Color{n[0], n[1], n[2], 1};
      }
      auto n = Numbers(v, 4);
      return Color{n[0], n[1], n[2], n[3]};
    }
    case ValueKind::Object: {
      if (v.is_null()) return Ref<Object>();
      // A value that is not an object yields v.end(), so numbers and strings get the same message
      // as an object without "ref".
      auto ref = v.is_object() ? v.find("ref") : v.end();
      if (ref == v.end() || !ref->is_number_integer()) throw ReflectionError("expected {\"ref\": id} or null");
      const int64_t id = ref->get<int64_t>();
      if (id == 0) return Ref<Object>();
      auto it = objects.find(id);
      if (it == objects.end()) throw ReflectionError("no object or component with id " + std::to_string(id));
      return Ref<Object>(it->second);
    }
    case ValueKind::StringList: {
      if (!v.is_array()) throw ReflectionError("expected an array of strings");
      std::vector<std::string> out;
      for (const auto& s : v) {
        if (!s.is_string()) throw ReflectionError("expected an array of strings");
        out.push_back(s.get<std::string>());
      }
      return out;
    }
    case ValueKind::Bytes: {
      if (!v.is_array()) throw ReflectionError("expected an array of bytes");
      Bytes out;
      for (const auto& b : v) out.push_back(static_cast<uint8_t>(b.get<int>()));
      return out;
    }
    // Kinds without a JSON form are listed instead of left to a default, so a compiler can warn
    // when a newly added kind is not handled here.
    case ValueKind::None:
    case ValueKind::Function:
    case ValueKind::Routine:
    case ValueKind::Handle: break;
  }
  throw ReflectionError("field cannot be serialized");
}

// A sprite described in place: {"texture": "UI/frame.png", "rect": [x, y, w, h], "pivot": [0.5, 0.5],
// "pixelsPerUnit": 100, "border": [left, bottom, right, top]}; all but the texture are optional
// (the whole texture, its centre, 100, no border). The texture is what the template was given
// for that path (an archive's entry) or else a file below the resources; one that is missing or
// does not decode is logged and leaves the field none, like an unknown component type.
constexpr const char* kSpriteType = "Hotshell.Engine.Sprite";

// Decides between the two forms a sprite field can take. {"ref": 5} and null go the ordinary
// reference way through ToFieldValue; an object without "ref" is read as a description.
bool DescribesSprite(const FieldInfo& field, const nlohmann::json& v) {
  return field.kind == ValueKind::Object && field.typeName == kSpriteType && v.is_object() && !v.contains("ref");
}

// Malformed descriptions throw, while a texture that cannot be had is logged and gives nullptr.
// The caller turns that into an empty reference, and the build goes on.
std::shared_ptr<Sprite> SpriteFromJson(const nlohmann::json& v, const std::string& source, TextureCache& textures) {
  // Unknown members are refused, so a misspelt optional one such as "pivto" is reported instead of
  // quietly leaving the default in place.
  for (auto it = v.begin(); it != v.end(); ++it)
    if (it.key() != "texture" && it.key() != "rect" && it.key() != "pivot" && it.key() != "pixelsPerUnit" &&
        it.key() != "border")
      throw ReflectionError("unknown sprite member \"" + it.key() + "\"");
  const auto texture = v.find("texture");
  if (texture == v.end() || !texture->is_string()) throw ReflectionError("a sprite needs \"texture\": a file below the resources");
  auto numbers = [&](const char* name, size_t count, std::vector<float> otherwise) {
    const auto f = v.find(name);
    return f == v.end() ? otherwise : Numbers(*f, count);
  };
  // An empty vector marks a missing rect; a rect that is present has four numbers, so the two
  // cannot be confused.
  const std::vector<float> rect = numbers("rect", 4, {});
  const std::vector<float> pivot = numbers("pivot", 2, {0.5f, 0.5f});
  const std::vector<float> border = numbers("border", 4, {0, 0, 0, 0});
  const float perUnit = v.contains("pixelsPerUnit") ? Number(v["pixelsPerUnit"], "a number") : Sprite::kDefaultPixelsPerUnit;
  const std::string path = texture->get<std::string>();
  // operator[] adds an empty entry for a new path, and `pixels` refers to that entry. Loading
  // through it fills the cache, so later sprites with the same path share one texture.
  std::shared_ptr<Texture2D>& pixels = textures[path];
  if (!pixels) pixels = Resources::LoadTexture(path);
  if (!pixels) {
    // Takes out the empty entry made above. `pixels` dangles from here on, so nothing below may
    // use it before the return.
    textures.erase(path);
    Debug::LogError(source + ": no texture " + path + " (neither among its archive's entries nor below the resources)");
    return nullptr;
  }
  // Without a rect the area is the whole texture: one of 256 by 128 gives {0, 0, 256, 128}.
  const Rect area = rect.empty() ? Rect{0, 0, static_cast<float>(pixels->width()), static_cast<float>(pixels->height())}
                                 : Rect{rect[0], rect[1], rect[2], rect[3]};
  return Sprite::Create(pixels, area, {pivot[0], pivot[1]}, perUnit,
                        {border[0], border[1], border[2], border[3]});
}

// [{"target": {"ref": id}, "method": "Name"}, ...]; a target of null or {"ref": 0} is none.
std::vector<StoredListener> ToListeners(const nlohmann::json& v, const std::map<int64_t, Object*>& objects) {
  if (!v.is_array()) throw ReflectionError("expected an array of listeners");
  // A stand-alone field description, so that a listener's target goes through the same conversion
  // as an object field. It names no type, which means a target may be an object or component of
  // any type.
  static const FieldInfo kTarget = [] {
    FieldInfo f;
    f.name = "target";
    f.kind = ValueKind::Object;
    return f;
  }();
  std::vector<StoredListener> out;
  for (size_t i = 0; i < v.size(); ++i) {
    const nlohmann::json& l = v[i];
    const std::string at = "[" + std::to_string(i) + "]";
    if (!l.is_object()) throw ReflectionError(at + ": expected an object");
    auto method = l.find("method");
    if (method == l.end() || !method->is_string()) throw ReflectionError(at + ".method: expected a string");
    auto target = l.find("target");
    Value ref;
    if (target != l.end()) {
      try {
        ref = ToFieldValue(kTarget, *target, objects);
      } catch (const ReflectionError& e) {
        // Puts the listener's index before the message, as in "[1].target: no object or component
        // with id 7"; ResolveFields then adds the path of the field.
        throw ReflectionError(at + ".target: " + e.what());
      }
    }
    // A missing target leaves `ref` at its default, and the listener gets an empty reference, the
    // same as for null.
    const Ref<Object>* r = std::get_if<Ref<Object>>(&ref);
    out.push_back({r ? *r : Ref<Object>(), method->get<std::string>()});
  }
  return out;
}

}  // namespace

// [SECTION] Building objects, resolving references, activating

namespace {
// A field value put off until the objects exist. The three pointers are borrowed: the component,
// its type's field and the template's JSON must outlive ResolveFields.
struct PendingField {
  Object* target;
  const FieldInfo* field;
  const nlohmann::json* value;
  std::string member;
};
}  // namespace

// Builds in two phases: Build for each root, then ResolveFields once, so a field may refer to an
// object that comes later or under another root. Ids map to the objects of this one build, so each
// instantiation needs a Builder of its own. Activation is left to the caller.
class SceneLoader::Builder {
 public:
  // With `findings`, nothing throws: each fault is added there (as "<source>: <member>: <what>")
  // and the build goes on, so a check sees every fault of a file at once.
  Builder(const std::string& source, TextureCache& textures, std::vector<std::string>* findings = nullptr)
      : _doc(source), _textures(textures), _findings(findings) {}

  std::unique_ptr<GameObject> Build(const nlohmann::json& o, const std::string& at) {
    // Pending fields point into the document, so walk it by reference.
    static const nlohmann::json kNone = nlohmann::json::array();
    const auto found = o.find("components");
    // Both arms are const lvalues, so this binds a reference without a copy. A copy would die with
    // this call and leave the pending fields pointing at freed JSON.
    const nlohmann::json& comps = found == o.end() ? kNone : *found;
    const std::string firstType = comps.empty() ? "" : comps[0]["type"].get<std::string>();
    // Must be known before the object is made, as the constructor takes it. A leading
    // RectTransform is enough by itself, even beside "ui": false.
    const bool ui = o.value("ui", false) || firstType == "RectTransform";
    auto go = std::make_unique<GameObject>(o["name"].get<std::string>(), ui);
    go->_activeSelf = o.value("active", true);
    go->RefreshActive();
    go->layer(o.value("layer", 0));
    go->tag(o.value("tag", std::string("Untagged")));
    if (auto id = o.find("id"); id != o.end()) _objects[id->get<int64_t>()] = go.get();
    for (size_t i = 0; i < comps.size(); ++i) AddComponent(*go, comps[i], ElementPath(MemberPath(at, "components"), i), i == 0);
    if (auto ch = o.find("children"); ch != o.end()) {
      for (size_t i = 0; i < ch->size(); ++i) {
        auto child = Build((*ch)[i], ElementPath(MemberPath(at, "children"), i));
        go->AdoptChild(std::move(child), -1);
      }
    }
    return go;
  }

  // Call once, after the last Build. Without findings the first fault throws and the remaining
  // fields stay unset; with findings each fault is noted and the loop moves on.
  void ResolveFields() {
    for (const PendingField& p : _pending) {
      try {
        if (p.field->setListeners) {
          std::vector<StoredListener> listeners = ToListeners(*p.value, _objects);
          if (_findings) CheckListeners(listeners, p.member);
          p.field->setListeners(*p.target, std::move(listeners));
        } else if (DescribesSprite(*p.field, *p.value)) {
          if (_findings) continue;  // its texture comes from the archive the template is loaded from
          // The builder holds the sprite until the field's owner has taken its own share.
          const std::shared_ptr<Sprite>& sprite = _assets.emplace_back(SpriteFromJson(*p.value, _doc.source(), _textures));
          // When the texture was missing, `sprite` is null and the field is set to none.
          p.field->set(*p.target, Ref<Object>(sprite.get()));
        } else {
          const Value value = ToFieldValue(*p.field, *p.value, _objects);
          // ReferenceFits has already recorded the fault, so the setter is skipped and the check
          // goes on.
          if (_findings && !ReferenceFits(*p.field, value, p.member)) continue;
          p.field->set(*p.target, value);
        }
      } catch (const std::exception& e) {
        Fault(p.member, e.what());
      }
    }
  }

 private:
  void Fault(const std::string& member, const std::string& what) {
    // Without findings this call throws, and the line below, which needs the pointer, is not
    // reached.
    if (!_findings) _doc.Fail(member, what);
    _findings->push_back(_doc.source() + ": " + member + ": " + what);
  }

  // Checks only: a reference must name an object of the field's type (a setter would take
  // the wrong one as none), and a stored listener a method its target's type has (the event
  // would log an error at each press).
  bool ReferenceFits(const FieldInfo& field, const Value& value, const std::string& member) {
    const Ref<Object>* ref = std::get_if<Ref<Object>>(&value);
    const TypeInfo* want = field.typeName.empty() ? nullptr : Registry::Main().Find(field.typeName);
    // With an empty reference, a value of another kind or a field type the registry does not know,
    // there is nothing to compare, so the value passes.
    if (!ref || !ref->get() || !want) return true;
    const TypeInfo* have = Registry::Main().FindFor(*ref->get());
    if (have && have->IsA(*want)) return true;
    Fault(member, "refers to " + (have ? have->fullName : std::string("an unregistered type")) + " \"" +
                        ref->get()->name() + "\", but the field holds a " + field.typeName);
    return false;
  }
  void CheckListeners(const std::vector<StoredListener>& listeners, const std::string& member) {
    for (size_t i = 0; i < listeners.size(); ++i) {
      Object* target = listeners[i].target.get();
      // A listener without a target is allowed, so its method name cannot be checked.
      if (!target) continue;
      const TypeInfo* type = Registry::Main().FindFor(*target);
      if (!type || !type->FindMethod(listeners[i].method))
        Fault(ElementPath(member, i) + ".method",
              (type ? type->fullName : std::string("an unregistered type")) + " of \"" + target->name() +
                  "\" has no method " + listeners[i].method);
    }
  }

  // Creates the component and queues its fields; no field is set here. Each `return Fault` ends
  // the call in both modes: it throws when loading, and when checking it skips the component with
  // its id and fields.
  void AddComponent(GameObject& go, const nlohmann::json& c, const std::string& at, bool first) {
    const std::string typeName = c["type"].get<std::string>();
    Component* component = nullptr;
    const bool isTransform = typeName == "Transform" || typeName == "RectTransform";
    if (isTransform) {
      if (!first) return Fault(MemberPath(at, "type"), "a transform must be the first component");
      // The object already has its transform from construction, so this entry adds nothing and
      // only supplies an id and field values for it.
      component = go.transform();
    } else {
      const TypeInfo* type = Registry::Main().Find(typeName);
      if (!type || !type->isComponent) {
        // A missing type is not a malformed file: the object loads without that component.
        if (_findings) return Fault(at, "unknown component type " + typeName);
        Debug::LogError(_doc.source() + ": " + at + ": unknown component type " + typeName);
        return;
      }
      component = go.AddComponent(*type);
      if (!component) return Fault(MemberPath(at, "type"), "type " + typeName + " cannot be created");
    }
    if (auto id = c.find("id"); id != c.end()) _objects[id->get<int64_t>()] = component;
    if (auto en = c.find("enabled"); en != c.end()) {
      // "enabled" has a meaning for behaviours only; on other components it is ignored.
      if (auto* b = dynamic_cast<Behaviour*>(component)) b->_enabled = en->get<bool>();
    }
    auto fields = c.find("fields");
    if (fields == c.end()) return;
    // Taken from the component itself, because the transform branch makes no registry lookup.
    // Without a type, each field is reported as unknown.
    const TypeInfo* type = component->type();
    // The JSON library keeps members sorted by key, so a component's setters run in alphabetical
    // order, not in the order written: "size" before "anchor" in the file still sets "anchor"
    // first.
    for (auto it = fields->begin(); it != fields->end(); ++it) {
      const FieldInfo* f = type ? type->FindField(it.key()) : nullptr;
      const std::string member = MemberPath(MemberPath(at, "fields"), it.key());
      if (!f || !(f->set || f->setListeners)) {
        Fault(member, "no such serialized field on " + typeName);
        continue;
      }
      _pending.push_back({component, f, &*it, member});
    }
  }

  Document _doc;
  // Filled during Build and read by ResolveFields. The pointers do not own; the tree under
  // construction does.
  std::map<int64_t, Object*> _objects;
  std::vector<PendingField> _pending;
  std::vector<std::shared_ptr<Sprite>> _assets;  // sprites described in place
  // The template's own cache when loading, so loaded files stay with the template; an empty
  // throwaway one when checking.
  TextureCache& _textures;
  std::vector<std::string>* _findings;
};

// Checks everything before a Template exists, so a failure leaves nothing half made. An empty
// "objects" array passes and yields a template without roots. One id map serves all roots, which
// makes ids unique across the whole file.
std::shared_ptr<Template> Template::Parse(std::string_view text, const std::string& sourceName) {
  const Document doc(sourceName);
  nlohmann::json root = doc.ParseObject(text);
  auto objects = root.find("objects");
  if (objects == root.end() || !objects->is_array()) doc.Fail("objects", "expected an array");
  std::map<int64_t, std::string> ids;
  for (size_t i = 0; i < objects->size(); ++i) CheckObject((*objects)[i], doc, ElementPath("objects", i), ids);
  std::shared_ptr<Template> t(new Template());
  t->_sourceName = sourceName;
  t->_data->objects = std::move(*objects);
  return t;
}

// Really builds the objects and runs their setters, then throws them away. Findings from building
// come first, then those from the fields.
std::vector<std::string> SceneLoader::Check(const Template& data) {
  std::vector<std::string> findings;
  // Declared before the builder, which keeps a reference to it.
  TextureCache none;
  Builder builder(data.sourceName(), none, &findings);
  // Built outside any scene: nothing wakes, and the objects go when the check ends.
  std::vector<std::unique_ptr<GameObject>> roots;
  for (size_t i = 0; i < data._data->objects.size(); ++i)
    roots.push_back(builder.Build(data._data->objects[i], "objects[" + std::to_string(i) + "]"));
  builder.ResolveFields();
  return findings;
}

std::vector<std::string> Template::Check() const { return SceneLoader::Check(*this); }

GameObject* SceneLoader::InstantiateTemplate(const Template& original, Transform* parent) {
  // Parse accepts any number of roots because scenes need several; here none or two is an error,
  // since a single object is returned.
  if (original._data->objects.size() != 1)
    throw TemplateError(original.sourceName() + ": objects: a template holds exactly one object");
  Builder builder(original.sourceName(), original._data->textures);
  std::unique_ptr<GameObject> root = builder.Build(original._data->objects[0], "objects[0]");
  builder.ResolveFields();
  // Runs while `root` still owns the tree: if it throws, the new objects are freed and the parent
  // is unchanged.
  GameObject::RequireRoom(IsLive(parent) ? parent->gameObject() : nullptr, *root);
  GameObject* raw = root.get();
  // A null or destroyed parent is treated alike: the object becomes a root of the active scene,
  // which is created if there is none.
  if (IsLive(parent)) parent->gameObject()->AdoptChild(std::move(root), -1);
  else SceneManager::GetActiveScene()->AddRoot(std::move(root));
  // Comes last, so code that runs on activation finds the fields set and the object in its place.
  raw->ActivateTree();
  return raw;
}

// Adds each root to the scene first, then resolves the fields, then activates. References between
// roots therefore work, and the first root to wake finds the later ones already in the scene.
void SceneLoader::InstantiateScene(const Template& data, Scene& scene) {
  Builder builder(data.sourceName(), data._data->textures);
  std::vector<GameObject*> roots;
  for (size_t i = 0; i < data._data->objects.size(); ++i) {
    auto root = builder.Build(data._data->objects[i], "objects[" + std::to_string(i) + "]");
    GameObject::RequireRoom(nullptr, *root);
    roots.push_back(root.get());
    scene.AddRoot(std::move(root));
  }
  builder.ResolveFields();
  // Goes through its own list, because code run on activation may add to or remove from the
  // scene's roots.
  for (GameObject* root : roots) root->ActivateTree();
}

GameObject* Instantiate(const Template& original, Transform* parent) {
  return SceneLoader::InstantiateTemplate(original, parent);
}

GameObject* Instantiate(const std::shared_ptr<Template>& original, Transform* parent) {
  // A null template gives nullptr instead of an error, so callers have to check the result.
  if (!original) return nullptr;
  return SceneLoader::InstantiateTemplate(*original, parent);
}

}  // namespace hotshell
