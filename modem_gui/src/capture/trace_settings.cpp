/*
 * Supplies the fixed trace command text and turns a split size index into a number of kilobytes as
 * text.
 */
#include "modem_gui/src/capture/trace_settings.h"

namespace quorvane {

const char16_t* const kDefaultTraceCommand =
    u"at+xsystrace=0,\"bb_sw=1;3g_sw=1;lte_l1_sw=1;digrfx=1;3g_dsp=1;sig_mon=1\","
    u"\"bb_sw=sdl:th,tr,st,pr,mo,lt,db,li,sy|fts:xllt(gprs,umts),mon(gprs,umts),sdl(gprs, umts),llt(gprs, umts)"
    u"|egdci:0x00000001|lte_stk:0x02,0x83FFFFFF|ims:1|lte_stk:0x01,0xFFFFFFFF,0xFFFFFFFF,0xFFFFFFFF,0xFFFFFFFF"
    u"|xllt:xllt_set_template(1,{basic});digrfx=0x0003;lte_l1_sw=(ALL,NORMAL,ALL,ALL);sig_mon=(0,5,0)(1,5,1)\","
    u"\"oct=4;oct_fcs=16\"";

// The cases follow the order of the list that LogPage::OnInitDialog fills (256MB, 512MB, 1024MB),
// so both must change together: index 1 is 512 * 1024 = 524288.
std::u16string SplitSizeValue(int index) {
  switch (index) {
    case 1:
      return u"524288";
    case 2:
      return u"1048576";
    default:
      return u"262144";
  }
}

}  // namespace quorvane
