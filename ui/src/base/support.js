// The maker's support address of the problem report: a build setting (TOVREL_SUPPORT_ADDRESS),
// put in by the bundler; empty when the build has none, and then the report goes to nobody
// until the user adds a recipient.
/* global __TOVREL_SUPPORT__ */
export const SUPPORT_ADDRESS = typeof __TOVREL_SUPPORT__ === "string" ? __TOVREL_SUPPORT__ : "";
