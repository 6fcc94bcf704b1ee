#pragma once

// Keys of the About dialog's donation area and credit line in the INI group "about". All default
// to empty: the donation area stays hidden while no address is set, and no credit line shows
// without its text.
namespace AboutSettings {
inline constexpr char kGroup[] = "about";
inline constexpr char kDonationTextKey[] = "donationText";
inline constexpr char kDonationUrl1Key[] = "donationUrl1";
inline constexpr char kDonationUrl2Key[] = "donationUrl2";
// Picture files of the two donation buttons; a button without one shows its page's host name.
inline constexpr char kDonationImage1Key[] = "donationImage1";
inline constexpr char kDonationImage2Key[] = "donationImage2";
inline constexpr char kCreditTextKey[] = "creditText";
inline constexpr char kCreditMailKey[] = "creditMail";
} // namespace AboutSettings
