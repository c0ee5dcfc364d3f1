# Every test shares one display, where another test's window can take the keyboard focus, and a
# completion list opens only for a field that holds it: the tests that wait for one run alone.
set_tests_properties(
    AutocompleteTest.TypingOpensAListOfTheItemsHoldingTheLastWordInTheirOrder
    AutocompleteTest.DownAndReturnPutTheItemAfterTheLastCommaAndSubmit
    AutocompleteTest.ReturnOnAnOpenListSubmitsTheTakenItemOnce
    AutocompleteTest.AnItemTakenByDoubleClickIsStoredAndHeardAsOneChange
    AutocompleteTest.FourDownsOverTenRowsScrollToRowsOneToFourAndTheEndsLetTheKeyGoOn
    AutocompleteTest.NoMatchShowsNoItemsFoundClosesAndReturnKeepsTheText
    AutocompleteTest.EscapeTogglesAListOfEveryItemAndTabClosesItAndMovesOn
    AutocompleteTest.TabBeforeTheTypingPauseEndsItWithTheChangeItOwesOnce
    AutocompleteTest.DynamicItemsWithoutAHostThatSuppliesThemOfferNothing
    AutocompleteTest.MovingTheDialogClosesThePopupAndADeletedFieldIgnoresTheLateClose
    AutocompleteTest.InsideAPluginWindowTheListHangsInTheWindowBelowTheField
    TextInputTest.ThreeKeysTypedGiveOneChangeFourHundredMillisecondsAfterTheLastAndReturnSubmits
    PROPERTIES RUN_SERIAL TRUE)
