// Fixed facts about the product, the same as the application menu's.
// Set by the build from CMakeLists.txt (ui/vite.config.ts).
declare const __QUIREL_VERSION__: string;
export const APP_VERSION = __QUIREL_VERSION__;
export const WEBSITE_ADDRESS = "https://quirel.app";
export const FEEDBACK_ADDRESS = "feedback@quirel.app";
