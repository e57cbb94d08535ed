#pragma once
// The colour scheme as the report page sets it up: every fixed colour from the
// report page's styles.

namespace qv {

class NormalColorScheme;
class ReportPageStyles;

void FillColorSchemeFromStyles(NormalColorScheme& scheme, const ReportPageStyles& styles);

} // namespace qv
