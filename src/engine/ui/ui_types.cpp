// Registry entries of the user-interface widgets and their enumerations.
#include "engine/modules.h"
#include "engine/registry.h"
#include "engine/ui/button.h"
#include "engine/ui/image.h"
#include "engine/ui/input_field.h"
#include "engine/ui/slider.h"
#include "engine/ui/text.h"
#include "engine/ui/toggle.h"

namespace hotshell {

namespace {

Ref<Sprite> SpriteOf(Image& image) { return Ref<Sprite>(image.sprite().get()); }
void SetSprite(Image& image, Ref<Sprite> sprite) {
  // shared_from_this joins the sprite's existing ownership instead of starting a second count, so
  // the sprite must already be held by a shared pointer. An empty Ref clears the image.
  image.sprite(sprite ? sprite->shared_from_this() : nullptr);
}

}  // namespace

HOTSHELL_REGISTER_TYPES(EngineUITypes) {
  using modules::kEngineUI;
  registry.AddEnum<FontStyle>("Hotshell.UI.FontStyle");
  registry.AddEnum<TextAlignment>("Hotshell.UI.TextAlignment");
  registry.AddEnum<ImageType>("Hotshell.UI.ImageType");
  registry.AddEnum<ContentType>("Hotshell.UI.ContentType");
  registry.AddEnum<LineType>("Hotshell.UI.LineType");

  registry.Component<Widget, Behaviour>("Hotshell.UI.Widget", kEngineUI)
      .NotAddable()
      .Property<Color>("color", &Widget::color, &Widget::color)
      .Property<bool>("raycastTarget", &Widget::raycastTarget, &Widget::raycastTarget);

  registry.Component<Text, Widget>("Hotshell.UI.Text", kEngineUI)
      .Property<std::string>("text", &Text::text, &Text::text)
      .Property<int>("fontSize", &Text::fontSize, &Text::fontSize)
      .Property<FontStyle>("fontStyle", &Text::fontStyle, &Text::fontStyle).EnumType("Hotshell.UI.FontStyle")
      .Property<float>("lineSpacing", &Text::lineSpacing, &Text::lineSpacing)
      .Property<bool>("supportRichText", &Text::supportRichText, &Text::supportRichText)
      .Property<bool>("richText", &Text::supportRichText, &Text::supportRichText, false)  // the older name
      .Property<TextAlignment>("alignment", &Text::alignment, &Text::alignment).EnumType("Hotshell.UI.TextAlignment");

  registry.Component<Image, Widget>("Hotshell.UI.Image", kEngineUI)
      .Property("sprite", &SpriteOf, &SetSprite).ObjectType("Hotshell.Engine.Sprite")
      .Property<ImageType>("type", &Image::type, &Image::type).EnumType("Hotshell.UI.ImageType")
      .Property<float>("fillAmount", &Image::fillAmount, &Image::fillAmount)
      .Property<bool>("fillCenter", &Image::fillCenter, &Image::fillCenter)
      .Property<bool>("preserveAspect", &Image::preserveAspect, &Image::preserveAspect);

  registry.Component<Control, Behaviour>("Hotshell.UI.Control", kEngineUI)
      .NotAddable()
      .Property<bool>("interactable", &Control::interactable, &Control::interactable)
      .Field("targetWidget", &Control::targetWidget)
      .Method("IsInteractable", &Control::IsInteractable);

  registry.Type<UIEventListeners>("Hotshell.UI.UIEvent", kEngineUI)
      .Method("AddListener", &UIEventListeners::AddListener)
      .Method("RemoveListener", &UIEventListeners::RemoveListener)
      .Method("RemoveAllListeners", &UIEventListeners::RemoveAllListeners);

  registry.Component<Button, Control>("Hotshell.UI.Button", kEngineUI)
      .Listeners("onClick", [](Button& b) -> UIEvent<>& { return b.onClick; })
      .Method("Click", &Button::Click);

  registry.Component<Toggle, Control>("Hotshell.UI.Toggle", kEngineUI)
      .Property<bool>("isOn", &Toggle::isOn, &Toggle::isOn)
      .Field("checkmark", &Toggle::checkmark)
      .Listeners("onValueChanged", [](Toggle& t) -> UIEvent<bool>& { return t.onValueChanged; })
      .Method("SetWithoutNotify", &Toggle::SetWithoutNotify)
      .Method("Click", &Toggle::Click);

  registry.Component<Slider, Control>("Hotshell.UI.Slider", kEngineUI)
      .Property<float>("minValue", &Slider::minValue, &Slider::minValue)
      .Property<float>("maxValue", &Slider::maxValue, &Slider::maxValue)
      .Property<bool>("wholeNumbers", &Slider::wholeNumbers, &Slider::wholeNumbers)
      .Property<float>("value", &Slider::value, &Slider::value)
      .ReadOnly("normalizedValue", &Slider::normalizedValue)
      .Field("fillRect", &Slider::fillRect)
      .Field("handleRect", &Slider::handleRect)
      .Listeners("onValueChanged", [](Slider& s) -> UIEvent<float>& { return s.onValueChanged; })
      .Method("SetWithoutNotify", &Slider::SetWithoutNotify);

  registry.Component<InputField, Control>("Hotshell.UI.InputField", kEngineUI)
      .Property<int>("characterLimit", &InputField::characterLimit, &InputField::characterLimit)
      .Property<ContentType>("contentType", &InputField::contentType, &InputField::contentType)
      .EnumType("Hotshell.UI.ContentType")
      .Property<LineType>("lineType", &InputField::lineType, &InputField::lineType).EnumType("Hotshell.UI.LineType")
      .Property<bool>("readOnly", &InputField::readOnly, &InputField::readOnly)
      .Field("label", &InputField::label)
      .Field("placeholder", &InputField::placeholder)
      .Property<std::string>("text", &InputField::text, &InputField::text)
      .Listeners("onValueChanged", [](InputField& f) -> UIEvent<std::string>& { return f.onValueChanged; })
      .Listeners("onEndEdit", [](InputField& f) -> UIEvent<std::string>& { return f.onEndEdit; });
}

}  // namespace hotshell
