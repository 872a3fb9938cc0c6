// The scripts the program gives to the site's pages (src/**/*.js). Each file is one whole
// classic script that the engine runs at the start of a document, in the page's world or in
// one of the program's own, so it is checked as such: no modules, the browser's globals only,
// and nothing it declares at its top level may leak into the page.
"use strict";

const js = require("@eslint/js");
const globals = require("globals");

module.exports = [
  {
    files: ["**/*.js"],
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: "script",
      globals: {...globals.browser},
    },
    linterOptions: {
      reportUnusedDisableDirectives: "error",
    },
    rules: {
      ...js.configs.recommended.rules,
      // A top-level declaration of a page script would become a global of the page's.
      "no-implicit-globals": ["error", {lexicalBindings: true}],
      "no-var": "error",
      "prefer-const": "error",
      "eqeqeq": ["error", "always"],
      "no-shadow": "error",
      "no-use-before-define": ["error", {functions: false}],
      "no-useless-assignment": "error",
      "no-promise-executor-return": "error",
      // Each file says once, at its top, that all of it is strict.
      "strict": ["error", "global"],
    },
  },
];
