/// <reference types="vite/client" />
declare const __APP_VERSION__: string;

/** The @font-face rules of printed documents, their fonts as data addresses. */
declare module 'virtual:polices-document' {
  const css: string;
  export default css;
}
