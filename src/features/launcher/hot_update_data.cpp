/*
 * Turns JSON text into the launcher's two records: each parser fills a default-constructed record
 * through one reader, keyed by member name, and returns it by value.
 */
#include "features/launcher/hot_update_data.h"

#include "services/json.h"

namespace hotshell {

HotUpdateData HotUpdateData::FromJson(std::string_view text) {
  HotUpdateData d;
  // Only the local record is filled, so a throw from the reader leaves the record the caller meant
  // to assign unchanged.
  json::ObjectReader r(text);
  r.Read("version", d.version);
  r.Read("mainversion", d.mainversion);
  r.Read("mainversionmd5", d.mainversionmd5);
  r.Read("hotfixDlls", d.hotfixDlls);
  r.Read("aotWebDlls", d.aotWebDlls);
  r.Read("aotLocalDlls", d.aotLocalDlls);
  r.Read("isEncode", d.isEncode);
  r.Read("isCompress", d.isCompress);
  r.Read("logo", d.logo);
  r.Read("cdn", d.cdn);
  r.Read("bgPath", d.bgPath);
  r.Read("hideSlider", d.hideSlider);
  r.Read("lockLoaderTips", d.lockLoaderTips);
  r.Read("hideHealTips", d.hideHealTips);
  r.Read("bundlesversion", d.bundlesversion);
  return d;
}

PathData PathData::FromJson(std::string_view text) {
  PathData d;
  json::ObjectReader r(text);
  r.Read("path", d.path);
  r.Read("channel", d.channel);
  return d;
}

}  // namespace hotshell
