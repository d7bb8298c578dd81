/** The version the page was built for: the program's, or package.json's on the development server. */
export const pageVersion: string = __KIVO_VERSION__;
