// The interface's languages: the dictionary, translate and the provider.
export { dictionaryParts, I18nDictionary, translate } from "./dictionary";
export type { TranslationKey, TranslationValues } from "./dictionary";
export { isLanguage, LANGUAGES } from "./types";
export type { DictionaryEntry, DictionaryPart, Language } from "./types";
export { I18nProvider, useI18n } from "./I18nProvider";
export type { I18nContextValue } from "./I18nProvider";
export { isMacPlatform, modKeyLabel, modKeyWord, shiftKeyLabel } from "./platform";
